#include "db/run_owner.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelvarin::db {

namespace {

constexpr int kTries = 8;

// A lock of the open file description, not of the process: no other descriptor of this file
// that the process closes can release it, and a probe from this process sees it too.
struct flock byte_at(int64_t offset, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  return lock;
}

}  // namespace

std::shared_ptr<const RunOwner> RunOwner::hold(const std::string& file, const std::function<int64_t()>& draw) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  for (int i = 0; i < kTries; ++i) {
    const int64_t id = draw();
    struct flock lock = byte_at(id, F_WRLCK);
    if (id > 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) return std::shared_ptr<const RunOwner>(new RunOwner(fd, id));
  }
  ::close(fd);
  return nullptr;
}

RunOwner::~RunOwner() { ::close(fd_); }

bool run_owner_alive(const std::string& file, int64_t owner) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock probe = byte_at(owner, F_WRLCK);
  const bool held = owner > 0 && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace kelvarin::db
