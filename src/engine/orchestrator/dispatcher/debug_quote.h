#pragma once
// A text between double quotes with debug escapes: \" \\ \t \r \n \0, and \u{hex} for every
// other character that does not print as itself there (text::write_out_unseen).
#include <string>
#include <string_view>

namespace kelvarin::dispatcher {

std::string debug_quote(std::string_view text);

}  // namespace kelvarin::dispatcher
