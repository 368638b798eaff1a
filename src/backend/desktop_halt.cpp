/*
 * Keeps the hold as the mere existence of a file: raising creates it, clearing unlinks it and the
 * test looks for it, so its contents do not matter.
 */
#include "backend/desktop_halt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "db/open_db.h"
#include "support/log.h"

namespace kelvarin {

void raise_desktop_halt() {
  const int fd = ::open(kDesktopHaltFile, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    log::warn("⚠️  Could not raise the desktop hold in {}", kDesktopHaltFile);
    return;
  }
  ::close(fd);
}

void clear_desktop_halt() {
  // A file that is already gone counts as cleared, so a second clear logs nothing.
  if (::unlink(kDesktopHaltFile) != 0 && errno != ENOENT)
    log::warn("⚠️  Could not end the desktop hold in {}", kDesktopHaltFile);
}

bool desktop_halted() { return ::access(kDesktopHaltFile, F_OK) == 0; }

// Falls back to the bare relative name when the working folder cannot be read.
std::string desktop_halt_path() {
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  return ec ? std::string(kDesktopHaltFile) : (here / kDesktopHaltFile).string();
}

}  // namespace kelvarin
