#pragma once
// UTF-8 without ICU, for the hot paths that read every stored text: the check, and the steps from
// one character to the next by their bytes.
#include <cstddef>
#include <string_view>

namespace kelvarin::text {

//! Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);
//! One past the last byte of the character that starts at `at` (its continuation bytes skipped);
//! `at + 1` at or past the end.
size_t next_char_end(std::string_view s, size_t at);
//! The length in UTF-16 code units (a character above U+FFFF counts two), as AT-SPI counts.
size_t utf16_length(std::string_view s);

}  // namespace kelvarin::text
