// Unicode text helpers: case mapping, White_Space trimming, cuts on character boundaries, the walk
// over characters, the signed-integer reader, the characters a reader cannot see, by their
// Unicode properties, and the one writer that spells out what does not print as itself.
#include <gtest/gtest.h>
#include <unicode/uniset.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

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
  // The end alone, without a copy; a broken sequence at the end is no white space.
  EXPECT_EQ(text::trim_end_view(" a   "), " a");
  EXPECT_EQ(text::trim_end_view("a \xe2\x80"), "a \xe2\x80");
}

TEST(Text, WalksCharacters) {
  const struct {
    const char* in;
    text::CodePoint first;
  } cases[] = {
      {"a", {U'a', true, 1}},
      {"é!", {U'é', true, 2}},
      {"\xf0\x9f\x99\x82", {U'\U0001F642', true, 4}},
      {"\xff", {U'\uFFFD', false, 1}},
      {"\xe2\x80", {U'\uFFFD', false, 2}},  // a sequence cut short is one
  };
  for (const auto& c : cases) {
    const text::CodePoint got = text::code_point_at(c.in, 0);
    EXPECT_EQ(got.value, c.first.value) << c.in;
    EXPECT_EQ(got.valid, c.first.valid) << c.in;
    EXPECT_EQ(got.size, c.first.size) << c.in;
  }
  EXPECT_EQ(text::code_points("a\xffé"), U"a\uFFFDé");
}

TEST(Text, NamesCharacterProperties) {
  EXPECT_TRUE(text::is_white_space(U'\u3000'));
  EXPECT_FALSE(text::is_white_space(U'x'));
  EXPECT_TRUE(text::is_control(U'\a'));
  EXPECT_FALSE(text::is_control(U' '));
  EXPECT_TRUE(text::shows_as_itself(U'é'));
  EXPECT_FALSE(text::shows_as_itself(U'\u0301'));  // a combining accent
  EXPECT_FALSE(text::shows_as_itself(U'\u0378'));  // unassigned
  EXPECT_EQ(text::fold_case(U'Σ'), U'σ');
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

// What does not print as itself is written out, also where only its neighbours make it so: a
// mark on no letter draws onto whatever stands before, and a stack of marks smudges one letter.
// A letter with its marks reads as written.
TEST(Text, WritesOutWhatDoesNotPrintAsItself) {
  const std::string thirty_acutes = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "\u0301";
    return s;
  }();
  std::string past_two;
  for (int i = 0; i < 28; ++i) past_two += "\\u{0301}";
  const std::pair<std::string, std::string> cases[] = {
      // a mark that begins the text, or follows no letter
      {"\u0301rm -rf ~", "\\u{0301}rm -rf ~"},
      {"1\u0301 ~\u0301", "1\\u{0301} ~\\u{0301}"},
      {"\u094D", "\\u{094D}"},                   // a lone virama
      {"a \u094Db", "a \\u{094D}b"},             // a virama after a space
      {"\u20E3", "\\u{20E3}"},                   // an enclosing mark on nothing
      {"a\u200B\u0301", "a\\u{200B}\\u{0301}"},  // a mark behind a written-out character
      // marks beyond the first two on one letter
      {"a" + thirty_acutes, "a\u0301\u0301" + past_two},
      // format characters that are no default-ignorable ones
      {"a\uFFF9b\uFFFAc\uFFFBd", "a\\u{FFF9}b\\u{FFFA}c\\u{FFFB}d"},
      {"\u0600\u06DD\u070F\U000110BD", "\\u{0600}\\u{06DD}\\u{070F}\\u{110BD}"},
      // private use, unassigned, a surrogate's bytes
      {"\uE000\u0378", "\\u{E000}\\u{0378}"},
      {"x\xED\xA0\x80y", "x\\u{FFFD}\\u{FFFD}\\u{FFFD}y"},
      // ordinary text with marks, as written
      {"e\u0301", "e\u0301"},
      {"e\u0301\u0302", "e\u0301\u0302"},
      {"\u0915\u093F", "\u0915\u093F"},                          // कि
      {"\u0915\u094D\u0937\u093F", "\u0915\u094D\u0937\u093F"},  // क्षि
      {"caf\u00E9 \u4E2D \u0627\u0644", "caf\u00E9 \u4E2D \u0627\u0644"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::write_out_unseen(in, text::CodeForm::kFourDigits), out) << out;
  EXPECT_EQ(text::write_out_unseen("\u0007\u0301", text::CodeForm::kShortest), "\\u{7}\\u{301}");

  // Every format character, whatever the ICU version holds.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet format(icu::UnicodeString(u"[:Cf:]"), status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  for (int32_t r = 0; r < format.getRangeCount(); ++r)
    for (UChar32 c = format.getRangeStart(r); c <= format.getRangeEnd(r); ++c) {
      std::string ch;
      icu::UnicodeString(c).toUTF8String(ch);
      ASSERT_EQ(text::write_out_unseen("a" + ch, text::CodeForm::kShortest), fmt::format("a\\u{{{:x}}}", c))
          << std::hex << c;
    }

  // What the caller spells its own way comes first, and counts as no letter.
  const auto quotes = [](std::string_view, char32_t c, std::string& out) -> size_t {
    if (c != '"') return 0;
    out += "\\\"";
    return 1;
  };
  EXPECT_EQ(text::write_out_unseen("\"\u0301a\"", text::CodeForm::kFourDigits, quotes), "\\\"\\u{0301}a\\\"");
}
