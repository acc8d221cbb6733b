#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/KnownHosts.h"
#include "platform/ServerAddress.h"

namespace palisor {
namespace {

TEST(ServerName, TakesTheFourFormsAndNothingThatCouldBendTheUrl) {
  struct Case {
    const char* name;
    std::optional<ServerProtocol> protocol;  // none: not a usable server name
    const char* hostAndPort;
  };
  const Case cases[] = {
      {"ftp.mysite.example", ServerProtocol::kFtp, "ftp.mysite.example"},
      {"ftp.mysite.example:2121", ServerProtocol::kFtp, "ftp.mysite.example:2121"},
      {"ftp://ftp.mysite.example", ServerProtocol::kFtp, "ftp.mysite.example"},
      {"ftpes://ftp.mysite.example:21", ServerProtocol::kFtpes, "ftp.mysite.example:21"},
      {"FTPS://ftp.mysite.example", ServerProtocol::kFtps, "ftp.mysite.example"},
      {"sftp://[2001:db8::1]:22", ServerProtocol::kSftp, "[2001:db8::1]:22"},
      {"", std::nullopt, ""},
      {"sftp://", std::nullopt, ""},
      {"http://www.mysite.example", std::nullopt, ""},
      {"scp://ftp.mysite.example", std::nullopt, ""},
      {"ftp.mysite.example/elsewhere", std::nullopt, ""},
      {"sftp://user:pass@ftp.mysite.example", std::nullopt, ""},
      {"ftp.mysite.example?x", std::nullopt, ""},
      {"my site.example", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ServerAddress> parsed = ParseServerName(c.name);
    ASSERT_EQ(parsed.has_value(), c.protocol.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->protocol, *c.protocol);
      EXPECT_EQ(parsed->hostAndPort, c.hostAndPort);
    }
  }
}

TEST(ServerName, NamesTheHostAsOpenSshDoesInItsKnownHosts) {
  const struct {
    const char* server;
    const char* named;
  } cases[] = {
      {"sftp://127.0.0.1", "127.0.0.1"},
      {"sftp://host.example:22", "host.example"},
      {"sftp://host.example:2222", "[host.example]:2222"},
      {"sftp://[2001:db8::1]", "2001:db8::1"},
      {"sftp://[2001:db8::1]:22", "2001:db8::1"},
      {"sftp://[2001:db8::1]:2222", "[2001:db8::1]:2222"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(KnownHostsName(*ParseServerName(c.server)), c.named);
  }
}

TEST(Addresses, AreShownWithoutTheCredentialsBeforeTheirHost) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"http://user:pw@lists.example/a.txt", "http://lists.example/a.txt"},
      {"https://user@lists.example", "https://lists.example"},
      {"user:p@ss@lists.example:8080/a", "lists.example:8080/a"},
      {"ftp://u:pw@[2001:db8::1]:21/x", "ftp://[2001:db8::1]:21/x"},
      {"http://lists.example/a@b.txt?mail=x@y#at@z", "http://lists.example/a@b.txt?mail=x@y#at@z"},
      {"lists.example/r?to=http://u:pw@elsewhere", "lists.example/r?to=http://u:pw@elsewhere"},
      {"http://lists.example", "http://lists.example"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutCredentials(c.address), c.shown) << c.address;
  }
}

// A key as a server sends it: the length of its type, the type, then the key's bytes.
std::string WireKey(const std::string& type, const std::string& bytes) {
  std::string key(3, '\0');
  key += static_cast<char>(type.size());
  return key + type + bytes;
}

TEST(KnownHosts, AKeyIsKnownOnlyForItsOwnHostAndPort) {
  const std::string key = WireKey("ssh-ed25519", std::string("\x01\x02\xFF\x00\x7F", 5));
  const std::string other = WireKey("ssh-ed25519", "another key");
  const std::string line = KnownHostsLine("h.example", key);
  const std::string onPort = KnownHostsLine("[h.example]:2222", key);
  const std::string encoded = line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2);
  ASSERT_TRUE(line.starts_with("h.example ssh-ed25519 "));
  ASSERT_EQ(encoded, "AAAAC3NzaC1lZDI1NTE5AQL/AH8=");

  const struct {
    const char* name;
    std::string file;
    const char* host;
    HostKeyMatch match;
  } cases[] = {
      {"a port-22 line of an existing file", line, "h.example", HostKeyMatch::kKnown},
      {"a line on the port", onPort, "[h.example]:2222", HostKeyMatch::kKnown},
      {"a port-22 line does not vouch for another port", line, "[h.example]:2222",
       HostKeyMatch::kUnknown},
      {"nor a line on a port for port 22", onPort, "h.example", HostKeyMatch::kUnknown},
      {"another key for the host", KnownHostsLine("h.example", other), "h.example",
       HostKeyMatch::kChanged},
      {"one of several names", "g.example,h.example" + line.substr(9), "h.example",
       HostKeyMatch::kKnown},
      {"a revoked key is not read as trusted", "@revoked " + line, "h.example",
       HostKeyMatch::kUnknown},
      {"CR LF line ends", line.substr(0, line.size() - 1) + "\r\n", "h.example",
       HostKeyMatch::kKnown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchHostKey(c.file, c.host, key), c.match);
  }
}

}  // namespace
}  // namespace palisor
