#include "backend/runtime_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kelvarin {

std::filesystem::path private_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
  return base / ("kelvarin-" + std::to_string(::getuid()));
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

}  // namespace kelvarin
