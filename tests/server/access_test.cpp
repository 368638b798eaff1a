// Access rules of the local server as pure functions: host, origin, cookie, token.
#include <gtest/gtest.h>

#include <set>

#include "server/access.h"

namespace kelvarin::server {
namespace {

TEST(Access, HostMustNameThisServerExactly) {
  struct Case {
    const char* host;
    const char* name;
    bool ok;
  } cases[] = {
      {"127.0.0.1:4000", "127.0.0.1", true},
      {"127.0.0.1:4001", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", false},
      {"localhost:4000", "127.0.0.1", false},
      {"evil.example:4000", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {"127.0.0.1:4000.evil", "127.0.0.1", false},
      {"[::1]:4000", "127.0.0.1", false},
      {"kab.localhost:4000", "kab.localhost", true},
      // The launch's name is the browser's only way in: plain loopback names would carry a cookie
      // that every other local service also receives.
      {"127.0.0.1:4000", "kab.localhost", false},
      {"localhost:4000", "kab.localhost", false},
      {"kac.localhost:4000", "kab.localhost", false},
      {"x.kab.localhost:4000", "kab.localhost", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_allowed(c.host, c.name, 4000), c.ok) << c.host << " for " << c.name;
}

TEST(Access, OriginMustBeOurOwnWhenPresent) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"http://kab.localhost:4000", true},
      {"http://127.0.0.1:4000", false},
      {"http://localhost:4000", false},
      {"http://kab.localhost:4001", false},
      {"https://kab.localhost:4000", false},
      {"null", false},
      {"http://evil.example", false},
  };
  for (auto [origin, ok] : cases) EXPECT_EQ(origin_allowed(origin, "kab.localhost", 4000), ok) << origin;
}

TEST(Access, LaunchHostsAreRandomNamesUnderLocalhost) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string host = make_launch_host();
    ASSERT_EQ(host.size(), 1u + 20u + 10u) << host;
    EXPECT_EQ(host.front(), 'k');
    EXPECT_EQ(host.substr(21), ".localhost");
    EXPECT_EQ(host.substr(1, 20).find_first_not_of("0123456789abcdef"), std::string::npos) << host;
    seen.insert(host);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Access, CookieValue) {
  EXPECT_EQ(cookie_value("a=1; kelvarin_token_1=xyz; b=2", "kelvarin_token_1"), "xyz");
  EXPECT_EQ(cookie_value("kelvarin_token_1=", "kelvarin_token_1"), "");
  EXPECT_FALSE(cookie_value("kelvarin_token_10=xyz", "kelvarin_token_1"));
  EXPECT_FALSE(cookie_value("", "kelvarin_token_1"));
}

TEST(Access, TokensAreLongRandomAndComparedExactly) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string token = make_access_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
  std::string t = make_access_token();
  EXPECT_TRUE(token_equal(t, t));
  EXPECT_FALSE(token_equal(t, t.substr(1)));
  EXPECT_FALSE(token_equal("", ""));
  std::string other = t;
  other.back() = other.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(token_equal(t, other));
}

}  // namespace
}  // namespace kelvarin::server
