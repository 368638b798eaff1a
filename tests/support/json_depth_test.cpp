// The nesting check that runs before an API body is parsed.
#include <gtest/gtest.h>

#include <string>

#include "support/json_depth.h"

namespace kelvarin {
namespace {

// Gives `json_depth_within` raw text and a limit, and checks that nesting equal to the limit
// passes and one level more fails, whether or not the brackets are ever closed.
TEST(JsonDepth, Cases) {
  struct Case {
    const char* what;
    std::string text;
    // For example, `{"a":[{"b":1}]}` opens three levels and passes; an empty array in place of the
    // 1 opens a fourth.
    bool within_3;
  } cases[] = {
      {"flat", R"({"a":1,"b":[1,2]})", true},
      {"exactly three", R"({"a":[{"b":1}]})", true},
      {"four", R"({"a":[{"b":[]}]})", false},
      {"siblings do not add up", "[[[]],[[]],[[]]]", true},
      {"brackets in strings do not count", R"(["[[[[{{{{"])", true},
      {"an escaped quote keeps the string open", R"(["\"[[[["])", true},
      {"an escaped backslash closes it", R"(["\\",[[[]]]])", false},
      {"unbalanced closers do not go below zero", "]]]]][[[", true},
      {"unclosed openers count", "[[[[", false},
      {"empty", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(json_depth_within(c.text, 3), c.within_3) << c.what;
}

TEST(JsonDepth, ThirtyMegabytesOfBracketsStopAtTheLimit) {
  const std::string brackets(30 * 1024 * 1024, '[');
  EXPECT_FALSE(json_depth_within(brackets, 64));
  // Sixty-four open brackets just reach the limit; the 65th would pass it.
  EXPECT_TRUE(json_depth_within(brackets.substr(0, 64), 64));
}

}  // namespace
}  // namespace kelvarin
