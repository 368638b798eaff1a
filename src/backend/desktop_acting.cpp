#include "backend/desktop_acting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "db/open_db.h"
#include "support/log.h"
#include "support/text.h"

namespace kelvarin {

namespace {

using Clock = std::chrono::system_clock;

// Byte 0 carries one shared lock per open scope; byte 1 guards the deadline text at the start of
// the file. Locks of the open file description: two scopes of one process count as two.
constexpr off_t kActingByte = 0;
constexpr off_t kDeadlineByte = 1;
constexpr size_t kDeadlineWidth = 20;
// Written when a scope opens, so input cut short by a crash still counts for a while. Longer
// than any one run of the desktop helper; a deadline further ahead came from a clock set back.
constexpr std::chrono::minutes kLongestHold{2};

bool set_lock(int fd, off_t at, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int64_t epoch_ms(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

void write_deadline(int fd, Clock::time_point at) {
  char text[kDeadlineWidth + 1];
  std::snprintf(text, sizeof text, "%019lld\n", static_cast<long long>(epoch_ms(at)));
  set_lock(fd, kDeadlineByte, F_WRLCK);
  if (::pwrite(fd, text, kDeadlineWidth, 0) != static_cast<ssize_t>(kDeadlineWidth))
    log::warn("⚠️  Could not mark the desktop input in {}", kDesktopActingFile);
  set_lock(fd, kDeadlineByte, F_UNLCK);
}

// The deadline in ms since the epoch; nothing when none was written yet.
std::optional<int64_t> read_deadline(int fd) {
  char text[kDeadlineWidth] = {};
  set_lock(fd, kDeadlineByte, F_RDLCK);
  const ssize_t n = ::pread(fd, text, kDeadlineWidth, 0);
  set_lock(fd, kDeadlineByte, F_UNLCK);
  if (n <= 0) return std::nullopt;
  return text::parse_i64(text::trim(std::string(text, static_cast<size_t>(n))));
}

}  // namespace

DesktopActingScope::DesktopActingScope(bool acting) {
  if (!acting) return;
  fd_ = ::open(kDesktopActingFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0 || !set_lock(fd_, kActingByte, F_RDLCK)) {
    log::warn("⚠️  Could not mark the desktop input in {}", kDesktopActingFile);
    return;
  }
  write_deadline(fd_, Clock::now() + kLongestHold);
}

DesktopActingScope::~DesktopActingScope() {
  if (fd_ < 0) return;
  write_deadline(fd_, Clock::now() + kDesktopSettle);
  ::close(fd_);  // the lock goes with it
}

bool desktop_acting(Clock::time_point now) {
  const int fd = ::open(kDesktopActingFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kActingByte;
  probe.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) {
    ::close(fd);
    return true;
  }
  const auto deadline = read_deadline(fd);
  ::close(fd);
  if (!deadline) return false;
  const int64_t ahead = *deadline - epoch_ms(now);
  return ahead > 0 && ahead <= std::chrono::milliseconds(kLongestHold).count();
}

}  // namespace kelvarin
