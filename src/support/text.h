#pragma once
// Unicode-aware text helpers (ICU). All texts are UTF-8.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::text {

//! Full Unicode lower-case mapping (not only A to Z).
std::string to_lower(std::string_view s);
//! Full Unicode upper-case mapping.
std::string to_upper(std::string_view s);
//! Strips leading and trailing characters with the White_Space property.
std::string trim(std::string_view s);
std::string trim_start(std::string_view s);
std::string trim_end(std::string_view s);
//! trim_end without a copy, found walking back from the end.
std::string_view trim_end_view(std::string_view s);
//! True when every character has the White_Space property (also for the empty text).
bool is_blank(std::string_view s);
//! Number of Unicode scalar values.
size_t char_count(std::string_view s);
//! The first `max_chars` characters (code points), never cutting one in half.
std::string take_chars(std::string_view s, size_t max_chars);
//! The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view truncate_bytes(std::string_view s, size_t max_bytes);
//! Splits on runs of White_Space, dropping empty pieces.
std::vector<std::string> split_whitespace(std::string_view s);
//! Splits on a separator, keeping empty pieces.
std::vector<std::string> split(std::string_view s, std::string_view sep);
//! Reads "[+-]digits" (nothing before or after) as a signed 64-bit integer; nullopt for anything
//! else or a value out of range.
std::optional<int64_t> parse_i64(std::string_view s);
//! True for a character a reader cannot see or that changes how the text around it reads:
//! controls, Default_Ignorable_Code_Point (zero-width marks, variation selectors, tags),
//! Bidi_Control, White_Space other than the plain space, and the letters drawn blank (the Hangul
//! fillers, the blank Braille pattern).
bool is_invisible(char32_t cp);
//! How a written-out character looks: `\u{7}` (shortest, lower case) or `\u{0007}` (at least four
//! digits, upper case).
enum class CodeForm { kShortest, kFourDigits };
//! Writes what a caller spells its own way (a quote, a line end, a run of spaces) for the text at
//! the front of `rest`, whose first character is `c`, onto `out`; answers how many bytes it took,
//! 0 to leave the character to the escaper.
using OwnSpelling = std::function<size_t(std::string_view rest, char32_t c, std::string& out)>;
//! `s` with every character that does not print as itself there written out as `\u{...}`: the
//! invisible ones above, every format character (Cf), private use, unassigned and invalid bytes
//! (as U+FFFD), a combining mark that begins the text or follows no letter, and the marks beyond
//! the first two on one letter. A letter with its marks ("e" + U+0301, "कि") stays as written.
std::string write_out_unseen(std::string_view s, CodeForm form, const OwnSpelling& own = {});
//! Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitize_utf8(std::string_view s);
//! Converts text in a named charset (any ICU knows) to UTF-8; unknown charsets are read as UTF-8.
std::string to_utf8(std::string_view bytes, std::string_view charset);

//! One character of a UTF-8 text, as a walk over it reads it.
struct CodePoint {
  char32_t value = 0;  //!< U+FFFD for bytes that are no well-formed character
  bool valid = true;   //!< false for such bytes
  size_t size = 0;     //!< its length in bytes
};
//! The character at byte `at` of `s` (`at` < the size).
CodePoint code_point_at(std::string_view s, size_t at);
//! Every character of `s`, U+FFFD for bytes that are no well-formed one.
std::u32string code_points(std::string_view s);
//! The White_Space property.
bool is_white_space(char32_t c);
//! A letter or a digit of any script (u_isalnum).
bool is_letter_or_digit(char32_t c);
//! The general category Cc (a tab, a bell, an escape).
bool is_control(char32_t c);
//! Shows as itself: printable and assigned, not a control, not a mark that extends the one before.
bool shows_as_itself(char32_t c);
//! The default case folding of one character.
char32_t fold_case(char32_t c);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace kelvarin::text
