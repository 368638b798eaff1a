// Stepping through UTF-8 by its bytes: whole characters, and their length as UTF-16 counts it.
#include <gtest/gtest.h>

#include <string>

#include "support/utf8.h"

using namespace kelvarin;

TEST(Utf8Steps, NextCharEnd) {
  const struct {
    std::string text;
    size_t at, end;
  } cases[] = {
      {"ab", 0, 1},        {"é!", 0, 2}, {"€!", 0, 3},
      {"😀!", 0, 4},        {"a😀", 1, 5}, {"ab", 2, 3},  // at the end: one past it
      {"\x80\x80x", 0, 2},                              // stray continuation bytes go with the byte before them
  };
  for (const auto& c : cases) EXPECT_EQ(text::next_char_end(c.text, c.at), c.end) << c.text << " at " << c.at;
}

TEST(Utf8Steps, Utf16Length) {
  const struct {
    std::string text;
    size_t units;
  } cases[] = {{"", 0}, {"abc", 3}, {"é€", 2}, {"😀", 2}, {"a😀b", 4}};
  for (const auto& c : cases) EXPECT_EQ(text::utf16_length(c.text), c.units) << c.text;
}
