#pragma once
// The readable line of a desktop action that the user is asked to approve: the action the tool will
// take and its input (text, keys, position, program, path, address), read the way the tool reads it.
// Free text is quoted with its invisible characters written out and cut at a fixed length, so the
// line holds no markup and nothing the user cannot see.
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin::os_tool {

//! Longest piece of free text shown whole, in characters.
inline constexpr size_t kShownChars = 200;

//! `text` in double quotes: backslash, quote, backquote, a third hyphen in a row and control or
//! invisible characters written as escapes; past `kShownChars` characters cut, with "[cut: N more characters]" after
//! the quote.
std::string readable_quote(std::string_view text);
//! Compact JSON text with the same escapes and cut, for an input no rule reads.
std::string readable_json(const Json& value);
//! A plain word (letters, digits, "_", "-", ".", "+", at most 40) as it is; anything else quoted.
std::string readable_word(std::string_view text);
//! Where a pointer action of an os_tool call lands, asked of the desktop now: ` in window "Title"
//! (process)`, ` on the bare desktop`, or a note that it could not be read; empty for any other call.
std::string landing_window(const Json& input);
//! What an os_tool call will do, e.g. `type_text "ls\n"`, `click at (1200, 20)`, `launch "gedit"`.
std::string describe_os_action(const Json& input);

}  // namespace kelvarin::os_tool
