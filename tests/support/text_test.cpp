// Unicode text helpers: case mapping, White_Space trimming, cuts on character boundaries, and the
// signed-integer reader, and the characters a reader cannot see, by their Unicode properties.
#include <gtest/gtest.h>
#include <unicode/uniset.h>

#include <cstdint>
#include <optional>
#include <vector>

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

TEST(Text, ParsesSignedSixtyFourBitIntegers) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(text::parse_i64(c.text), c.value) << '"' << c.text << '"';
}

// Every member of the property sets is invisible, whatever the ICU version adds to them; so are
// the letters drawn blank, which no property names. What ink draws is not.
TEST(Text, InvisibleCharactersByTheirProperties) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(
      icu::UnicodeString(u"[[:Cc:][:Default_Ignorable_Code_Point:][:Bidi_Control:][[:White_Space:]-[\\u0020]]]"),
      status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  set.removeAllStrings();
  ASSERT_GT(set.size(), 4000);  // the tag and variation-selector planes alone hold thousands
  for (int32_t r = 0; r < set.getRangeCount(); ++r)
    for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c)
      ASSERT_TRUE(text::is_invisible(static_cast<char32_t>(c))) << std::hex << c;

  // Seen shown as they look in prompts: marks that reorder or hide, fillers, tags.
  for (char32_t c : {0x061C,  0x034F, 0x180E, 0xFE0F, 0x115F, 0x1160, 0x3164, 0xFFA0, 0x2800, 0xE0020, 0xE0041,
                     0xE007F, 0x200B, 0x202E, 0x2066, 0x00A0, 0x3000, 0x2028, 0x00AD, 0x0007, 0x007F,  0x0085})
    EXPECT_TRUE(text::is_invisible(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {U' ', U'a', U'~', U'\u00E9', U'\u4E2D', U'\u0627', U'\u2801', U'\uFFFD', U'\U0001F600'})
    EXPECT_FALSE(text::is_invisible(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(Text, WalksCodePoints) {
  const std::string s = "a\u061C\xFF\U000E0041";
  std::vector<char32_t> seen;
  for (size_t at = 0; at < s.size();) seen.push_back(text::next_code_point(s, at));
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', 0x061C, 0xFFFD, 0xE0041}));
}
