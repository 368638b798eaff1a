#pragma once
// Free text as a desktop action's readable line shows it: quoted whole, with its invisible
// characters and runs of spaces written out, so the line holds nothing the user cannot see.
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin::os_tool {

//! `text` in double quotes, never cut: backslash, quote, backquote, a third hyphen in a row and
//! control, invisible or non-ASCII space characters written as escapes, and a run of two or more
//! spaces written as its count between closed and reopened quotes: `"a" + 250 spaces + "b"`.
std::string readable_quote(std::string_view text);
//! Compact JSON text with the same escapes and runs, for an input no rule reads.
std::string readable_json(const Json& value);
//! A plain word (letters, digits, "_", "-", ".", "+", at most 40) as it is; anything else quoted.
std::string readable_word(std::string_view text);

}  // namespace kelvarin::os_tool
