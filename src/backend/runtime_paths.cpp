#include "backend/runtime_paths.h"

#include <sys/stat.h>

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kelvarin {

std::filesystem::path private_temp_dir() {
  // Never a shared temporary folder: the user's runtime folder, else the user's cache folder.
  for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::filesystem::path(v);
  }
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".cache";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir) / ".cache";
  return {};
}

std::filesystem::path runtime_directory() { return private_temp_dir() / "kelvarin_runtime"; }

namespace {

// True when `full` lies strictly below `root`; both already resolved.
bool strictly_below(const std::filesystem::path& full, const std::filesystem::path& root) {
  auto f = full.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (f == full.end() || *r != *f) return false;
  }
  return f != full.end();
}

}  // namespace

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const auto full = std::filesystem::canonical(path, ec);
  if (ec) return false;
  return strictly_below(full, root);
}

bool would_be_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return false;
  return strictly_below(full, root);
}

bool ensure_files_dir() {
  std::error_code ec;
  // mkdir's own mode, so the folder is never open to others, not even for a moment.
  if (::mkdir(kFilesDir, 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(kFilesDir, &st) != 0 || !S_ISDIR(st.st_mode)) return std::filesystem::is_directory(kFilesDir, ec);
  // A folder that an earlier version left open to others is closed again.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(kFilesDir, 0700);
  return true;
}

}  // namespace kelvarin
