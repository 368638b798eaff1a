#pragma once
// Screenshot file names: "desktop-" and the UTC time to the millisecond, claimed on disk so that
// two captures never share a file.
#include <chrono>
#include <string>

#include <tl/expected.hpp>

namespace kelvarin::os_tool {

//! Creates a new empty file in `dir` named "desktop-YYYYmmdd-HHMMSS-mmm.png" for `when` (UTC),
//! or with "-1", "-2", ... before ".png" when that name is taken; answers its path or the errno.
tl::expected<std::string, int> claim_screenshot_path(const std::string& dir,
                                                     std::chrono::system_clock::time_point when);

}  // namespace kelvarin::os_tool
