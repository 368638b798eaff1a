// Unicode text helpers: case mapping, White_Space trimming, cuts on character boundaries, and the
// signed-integer reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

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
