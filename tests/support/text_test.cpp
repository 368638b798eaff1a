// Unicode text helpers: case mapping, White_Space trimming and cuts on character boundaries.
#include <gtest/gtest.h>

#include "support/text.h"

using namespace kelvarin;

TEST(Text, LowerCaseIsFullUnicode) {
  EXPECT_EQ(text::to_lower("ÄÖÜ Connection REFUSED İ"), "äöü connection refused i̇");
}

TEST(Text, TrimUsesWhiteSpaceProperty) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\u00a0\u2003x\u3000", "x"},  // no-break space, em space, ideographic space
      {"\t\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

TEST(Text, CutsNeverSplitACharacter) {
  EXPECT_EQ(text::take_chars("héllo", 2), "hé");
  EXPECT_EQ(text::truncate_bytes("hé", 2), "h");
  EXPECT_EQ(text::char_count("—x"), 2u);
}

TEST(Text, DecodesCharsets) {
  EXPECT_EQ(text::to_utf8("caf\xe9", "windows-1252"), "café");
  EXPECT_EQ(text::to_utf8("ok\xff", "no-such-charset"), "ok\uFFFD");
}
