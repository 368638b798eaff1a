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

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const auto full = std::filesystem::canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto f = full.begin();
  for (; r != root.end(); ++r, ++f) {
    if (f == full.end() || *r != *f) return false;
  }
  return f != full.end();
}

bool ensure_files_dir() {
  std::error_code ec;
  if (std::filesystem::is_directory(kFilesDir, ec)) return true;
  // mkdir's own mode, so the folder is never open to others, not even for a moment.
  if (::mkdir(kFilesDir, 0700) == 0 || errno == EEXIST) return std::filesystem::is_directory(kFilesDir, ec);
  return false;
}

}  // namespace kelvarin
