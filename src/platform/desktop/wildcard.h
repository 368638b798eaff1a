#pragma once
// Wildcard patterns as the desktop scripts compared texts: "*" any run, "?" one character,
// "[...]" a set or range, "`" escapes; letter case is ignored.
#include <optional>
#include <string_view>

namespace kelvarin::desktop {

//! Whether `text` matches `pattern`; nothing when the pattern is malformed (an unclosed "[").
std::optional<bool> wildcard_match(std::string_view text, std::string_view pattern);
//! Whether `text` contains `value` under wildcard rules ("*" value "*").
std::optional<bool> wildcard_contains(std::string_view text, std::string_view value);

}  // namespace kelvarin::desktop
