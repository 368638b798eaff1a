// What the command-line face prints as its product (the reply, the report, the launch lines):
// standard output, apart from the log on standard error.
#pragma once

#include <string_view>

namespace kelvarin::console {

//! Writes `text` as it is and flushes; false when standard output can no longer be written.
bool write(std::string_view text);

//! Writes `text` and a newline.
bool line(std::string_view text);

}  // namespace kelvarin::console
