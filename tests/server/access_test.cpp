// Access rules of the local server as pure functions: host, origin, cookie, token.
#include <gtest/gtest.h>

#include <set>

#include "server/access.h"

namespace kelvarin::server {
namespace {

TEST(Access, HostMustNameThisServer) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:4000", true},   {"localhost:4000", true},   {"127.0.0.1:4001", false},
      {"127.0.0.1", false},       {"evil.example:4000", false}, {"", false},
      {"127.0.0.1:4000.evil", false}, {"[::1]:4000", false},
  };
  for (auto [host, ok] : cases) EXPECT_EQ(host_allowed(host, 4000), ok) << host;
}

TEST(Access, OriginMustBeOurOwnWhenPresent) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"http://127.0.0.1:4000", true},
      {"http://localhost:4000", true},
      {"http://127.0.0.1:4001", false},
      {"https://127.0.0.1:4000", false},
      {"null", false},
      {"http://evil.example", false},
  };
  for (auto [origin, ok] : cases) EXPECT_EQ(origin_allowed(origin, 4000), ok) << origin;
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
