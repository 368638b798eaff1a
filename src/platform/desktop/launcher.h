#pragma once
// Starting programs and opening files and links the way the desktop does: desktop entries (the
// user's default applications), programs on PATH, and xdg-open as the last resort. Started
// programs get their own session and no pipes of ours, so they outlive the helper untouched.
#include <string>
#include <vector>

#include "support/error.h"

namespace kelvarin::desktop {

//! Starts a program from an argument vector (argv[0] searched on PATH).
Result<void> start_program(const std::vector<std::string>& argv);
//! Opens a file, folder or URI with the user's default application.
Result<void> open_with_default(const std::string& target);
//! Starts an application named by a desktop entry (id or name), a program on PATH, or a path.
Result<void> launch_application(const std::string& app);

}  // namespace kelvarin::desktop
