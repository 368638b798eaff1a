#pragma once
// A check of UTF-8 without ICU, for the hot paths that read every stored text.
#include <string_view>

namespace kelvarin::text {

//! Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

}  // namespace kelvarin::text
