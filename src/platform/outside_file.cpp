/*
 * Opens and reads regular files while refusing those on a process-wide, mutex-guarded list.
 * protect_own_files fills that list with absolute paths; is_protected_file and open_outside_file
 * compare a file's identity with what those paths hold at that moment. A path has to be listed
 * before the first open that should refuse it. An accepted file is handed out as an OutsideFile,
 * which owns the descriptor.
 */
#include "platform/outside_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

namespace kelvarin {

namespace {

std::mutex protected_mutex;
std::vector<std::string> protected_paths;

// An inode number is unique only within its device, so both must match; a hard link under another
// name matches too.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Compared by what each protected name holds now: the write-ahead log and its index come and go.
bool is_protected(const struct stat& st) {
  std::lock_guard lock(protected_mutex);
  for (const std::string& path : protected_paths) {
    struct stat own {};
    if (::stat(path.c_str(), &own) == 0 && same_file(own, st)) return true;
  }
  return false;
}

class PathHandle {
 public:
  explicit PathHandle(int fd) : fd_(fd) {}
  ~PathHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  PathHandle(const PathHandle&) = delete;
  PathHandle& operator=(const PathHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void protect_own_files(const std::vector<std::string>& paths) {
  std::lock_guard lock(protected_mutex);
  for (const std::string& path : paths) {
    std::error_code ec;
    std::string full = std::filesystem::absolute(path, ec).string();
    // A path that cannot be made absolute is kept as given, and each later stat resolves it
    // against the working directory of that moment.
    if (ec) full = path;
    if (std::find(protected_paths.begin(), protected_paths.end(), full) == protected_paths.end())
      protected_paths.push_back(std::move(full));
  }
}

bool is_protected_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && is_protected(st);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed only once.
OutsideFile::OutsideFile(OutsideFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

OutsideFile& OutsideFile::operator=(OutsideFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

OutsideFile::~OutsideFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> OutsideFile::read(size_t most) {
  std::string bytes;
  char buffer[1 << 16];
  while (bytes.size() < most) {
    // With most at 100000, the first pass asks for 65536 bytes and, if it gets them all, the next
    // asks for 34464.
    const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, most - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

Result<OutsideFile> open_outside_file(const std::string& path, bool follow_links) {
  // O_PATH opens nothing for reading: closing it releases no lock, and a pipe cannot block it.
  const PathHandle handle(::open(path.c_str(), O_PATH | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
  if (handle.fd() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(handle.fd(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (is_protected(st)) return fail(ErrorKind::kInvalidInput, kProtectedFileError);
  // This name is valid only while handle is open; handle closes on return, after fd has become a
  // descriptor of its own.
  const std::string same = "/proc/self/fd/" + std::to_string(handle.fd());
  const int fd = ::open(same.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  return OutsideFile(fd, st);
}

}  // namespace kelvarin
