/*
 * Works on UTF-8 text with ICU: measuring, trimming, splitting, changing case, decoding other
 * charsets and spelling out characters a reader could not see. Functions that need characters step
 * through the bytes with U8_NEXT or U8_PREV, which move at least one byte even on broken input, so
 * their loops end. Case changes and charset decoding go through an ICU UTF-16 string instead.
 * Nothing here keeps state between calls.
 */
#include "support/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <charconv>
#include <memory>

namespace kelvarin::text {

namespace {
icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string to_std(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}
// Decodes one code point at i, advancing i; invalid bytes read as U+FFFD one byte at a time.
UChar32 next_cp(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t idx = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(idx);
  return c < 0 ? 0xFFFD : c;
}
}  // namespace

bool is_invisible(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  // Letters with no ink: ICU gives them no property that says so.
  static constexpr UChar32 kBlankLetters[] = {0x115F, 0x1160, 0x2800, 0x3164, 0xFFA0};
  for (UChar32 blank : kBlankLetters)
    if (c == blank) return true;
  // Tabs, line breaks and no-break spaces count as invisible too; of the white space only the
  // plain space does not.
  return u_charType(c) == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) || (c != ' ' && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE));
}

namespace {

bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Drawn as something other than itself, whatever stands around it.
bool never_itself(UChar32 c) {
  // Beyond the invisible ones this takes in format characters, line and paragraph separators,
  // surrogates, private-use and unassigned code points.
  const uint32_t gc = U_GET_GC_MASK(c);
  return is_invisible(static_cast<char32_t>(c)) || (gc & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                                                          U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0;
}

void append_code(std::string& out, char32_t c, CodeForm form) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(c), 16).ptr;
  std::string hex(digits, end);
  if (form == CodeForm::kFourDigits) {
    for (char& d : hex) d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
    if (hex.size() < 4) hex.insert(0, 4 - hex.size(), '0');
  }
  out += "\\u{" + hex + "}";
}

}  // namespace

std::string write_out_unseen(std::string_view s, CodeForm form, const OwnSpelling& own) {
  // Marks may only sit on a letter, and at most two deep: more stack into a smudge, and one on
  // nothing draws onto whatever stands before the quote.
  constexpr int kMarksOnALetter = 2;
  std::string out;
  bool on_letter = false;
  int marks = 0;
  for (size_t at = 0; at < s.size();) {
    const CodePoint point = code_point_at(s, at);
    const auto c = static_cast<UChar32>(point.value);
    // own gets the first say on each valid code point. A result above zero is the number of bytes
    // it has dealt with, its text already in out; on zero the normal path writes the character, so
    // own must then have added nothing.
    if (own && point.valid)
      if (const size_t taken = own(s.substr(at), point.value, out); taken > 0) {
        at += taken;
        // What own wrote does not count as a letter, so a mark that follows it is written out.
        on_letter = false;
        continue;
      }
    // A broken sequence comes out as the code of U+FFFD, not as its bytes.
    bool written = !point.valid || never_itself(c);
    if (!written && is_mark(c)) {
      // For e followed by three U+0301, marks goes 1, 2, 3: two are copied and the third is
      // written out. A written-out mark leaves on_letter alone, so further ones go on being
      // counted.
      written = !on_letter || ++marks > kMarksOnALetter;
    } else {
      on_letter = !written && u_isalpha(c);
      marks = 0;
    }
    if (written)
      append_code(out, point.value, form);
    else
      out.append(s.substr(at, point.size));
    at += point.size;
  }
  return out;
}

std::string to_lower(std::string_view s) {
  auto u = from_utf8(s);
  u.toLower(icu::Locale::getRoot());
  return to_std(u);
}

std::string to_upper(std::string_view s) {
  auto u = from_utf8(s);
  u.toUpper(icu::Locale::getRoot());
  return to_std(u);
}

std::string trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    UChar32 c = next_cp(s, j);
    // White space by Unicode, so a no-break or ideographic space goes too; a broken byte reads as
    // U+FFFD and ends the trimming.
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    i = j;
  }
  return std::string(s.substr(i));
}

std::string_view trim_end_view(std::string_view s) {
  int32_t end = static_cast<int32_t>(s.size());
  while (end > 0) {
    int32_t i = end;
    UChar32 c;
    // Moves i back to the start of the character that ends there; a broken one gives a negative c
    // and is kept.
    U8_PREV(s.data(), 0, i, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = i;
  }
  return s.substr(0, static_cast<size_t>(end));
}

std::string trim_end(std::string_view s) { return std::string(trim_end_view(s)); }

// at must lie inside s, as a byte is read before the end is checked. The valid flag tells a broken
// sequence from a U+FFFD really in the text; size is at least 1.
CodePoint code_point_at(std::string_view s, size_t at) {
  const size_t start = at;
  UChar32 c;
  int32_t idx = static_cast<int32_t>(at);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
  const size_t size = static_cast<size_t>(idx) - start;
  if (c < 0) return {0xFFFD, false, size};
  return {static_cast<char32_t>(c), true, size};
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (size_t at = 0; at < s.size();) {
    const CodePoint c = code_point_at(s, at);
    out.push_back(c.value);
    at += c.size;
  }
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_letter_or_digit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool shows_as_itself(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  // Grapheme_Extend rules out accents and the like that draw onto the character before.
  return !u_iscntrl(u) && !u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND) && u_isprint(u) &&
         u_charType(u) != U_UNASSIGNED;
}

char32_t fold_case(char32_t c) {
  // Simple folding, one code point for one, so ß stays ß instead of becoming ss.
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::string trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// Counts code points, not what a reader sees as one character: e with a separate accent counts
// two.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_cp(s, i);
  return n;
}

std::string take_chars(std::string_view s, size_t max_chars) {
  size_t i = 0;
  for (size_t n = 0; n < max_chars && i < s.size(); ++n) next_cp(s, i);
  return std::string(s.substr(0, i));
}

std::string_view truncate_bytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[cut] is the first byte dropped; while it continues a character, the cut moves back to that
  // character's start. For 61 C3 A9 and a limit of 2, s[2] is A9, so cut becomes 1 and only 61
  // stays.
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    UChar32 c = next_cp(s, i);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      // A moved-from string has no certain content, hence the clear. Runs of white space give no
      // empty pieces.
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.append(s.substr(start, i - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would be found at pos every time and never move on.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(sep, pos);
    // The rest is added even when empty: "a," split at "," gives "a" and an empty piece.
    if (hit == std::string_view::npos) {
      out.emplace_back(s.substr(pos));
      return out;
    }
    out.emplace_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    UChar32 c;
    int32_t idx = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    i = static_cast<size_t>(idx);
    // One replacement per broken sequence, however many bytes U8_NEXT took with it.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string to_utf8(std::string_view bytes, std::string_view charset) {
  std::string name(charset);
  if (name.empty()) return sanitize_utf8(bytes);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(name.c_str(), &status), ucnv_close);
  // An unknown charset is no error: the bytes are then read as UTF-8.
  if (U_FAILURE(status) || !conv) return sanitize_utf8(bytes);
  icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), status);
  if (U_FAILURE(status)) return sanitize_utf8(bytes);
  return to_std(u);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view n) { return s.find(n) != std::string_view::npos; }

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // Goes on behind the match in s, so inserted text is never searched and replacing "a" with
    // "aa" ends.
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::optional<int64_t> parse_i64(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  // One sign has been taken off by now, so "+-5", a lone sign, blanks and an empty text all fail
  // here.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // The magnitude as unsigned, so that the most negative value fits.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (magnitude > (negative ? kMax + 1 : kMax)) return std::nullopt;
  // -9223372036854775808 has the magnitude kMax + 1, which int64_t cannot hold, so it is returned
  // directly instead of being negated.
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace kelvarin::text
