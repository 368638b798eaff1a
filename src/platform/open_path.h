#pragma once
// Opening a file or folder with its associated application.
#include <optional>
#include <string>

#include "support/error.h"

namespace kelvarin {

//! Opens an existing file or folder with the desktop's opener (`xdg-open`, or the program named
//! by KELVARIN_OPENER), passing its absolute path as the one argument. Fails with "Path is empty"
//! or "Failed to open path: <path>".
Result<void> open_path(const std::string& path);

//! Why `path` is not something "Open" may hand to the opener, or nothing when it may: only a
//! folder, or a regular file that is neither executable nor a desktop launcher (by its ".desktop"
//! name or a "[Desktop Entry]" in its first bytes), links followed. An opener would run either.
//! The program's own database files are refused too, before anything reads them.
std::optional<std::string> not_openable(const std::string& path);

}  // namespace kelvarin
