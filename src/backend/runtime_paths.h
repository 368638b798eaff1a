#pragma once
// Folders of the program's own files: the attachments folder in the working directory and the
// tool runtime folder in the user's private temporary directory.
#include <filesystem>

namespace kelvarin {

//! "kelvarin_files", relative to the working directory.
inline constexpr const char* kFilesDir = "kelvarin_files";

//! Creates kelvarin_files readable by its owner only; an existing folder of ours that others could
//! read is made owner-only. False when it cannot be made.
bool ensure_files_dir();

//! The user's private folder for the program's runtime files: $XDG_RUNTIME_DIR, else
//! $XDG_CACHE_HOME, else ~/.cache; never a shared temporary folder. Empty when none is known.
//! Not created here.
std::filesystem::path private_temp_dir();
//! private_temp_dir() joined with "kelvarin_runtime".
std::filesystem::path runtime_directory();
//! True when `path` (resolved through symbolic links) lies strictly inside `folder` (resolved
//! too). A path that cannot be resolved is never inside.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
//! Like is_inside, for a path that need not exist: resolved as far as it does.
bool would_be_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace kelvarin
