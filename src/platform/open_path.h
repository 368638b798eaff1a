#pragma once
// Opening a file or folder with its associated application.
#include <string>

#include "support/error.h"

namespace kelvarin {

//! Opens an existing file or folder with the desktop's opener (`xdg-open`, or the program named
//! by KELVARIN_OPENER), passing its absolute path as the one argument. Fails with "Path is empty"
//! or "Failed to open path: <path>".
Result<void> open_path(const std::string& path);

}  // namespace kelvarin
