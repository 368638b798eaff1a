#pragma once
// A text between double quotes with debug escapes: \" \\ \t \r \n \0, and \u{hex} for other
// control characters and combining marks; everything else as itself.
#include <string>
#include <string_view>

namespace kelvarin::dispatcher {

std::string debug_quote(std::string_view text);

}  // namespace kelvarin::dispatcher
