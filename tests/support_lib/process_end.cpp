/*
 * Waits for another process by sleeping in poll on a descriptor, up to a deadline fixed at the
 * start of each call. Both line readers append raw bytes to a member buffer and cut whole lines
 * off its front, so bytes past a line stay for the next call. Of a LifeLine's two waits only
 * first_line accepts the connection, so it must come before until_closed.
 */
#include "support_lib/process_end.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kelvarin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out again on each pass, so a signal that interrupts poll can't stretch the wait; less
    // than one millisecond rounds to 0 and counts as run out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    // A hang-up or an error wakes poll too, so true doesn't promise data; the read that follows
    // finds out.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Reads what `fd` has now into `into`; false at end-of-file or on an error.
bool read_some(int fd, std::string& into) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

// Cuts the first line off `buffer` when it holds one.
std::optional<std::string> take_line(std::string& buffer) {
  // "12\n34" gives "12" and leaves "34" until its line break arrives.
  const size_t end = buffer.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffer.substr(0, end);
  buffer.erase(0, end + 1);
  return line;
}

}  // namespace

bool await_process_end(pid_t pid, std::chrono::milliseconds limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means that no such process is left, which counts as ended; another failure gives false.
  if (fd < 0) return errno == ESRCH;
  const bool ended = wait_for(fd, POLLIN, Clock::now() + limit);
  ::close(fd);
  return ended;
}

FifoReader::FifoReader(std::filesystem::path path) : path_(std::move(path)) {
  ::mkfifo(path_.c_str(), 0600);
  // Non-blocking, so that opening needs no writer; poll reports no hang-up before a first writer.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

FifoReader::~FifoReader() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::optional<std::string> FifoReader::line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Buffered lines go first, so one read that brought several lines serves several calls, even
    // with a zero limit.
    if (auto line = take_line(pending_)) return line;
    if (fd_ < 0 || !wait_for(fd_, POLLIN, deadline) || !read_some(fd_, pending_)) return take_line(pending_);
  }
}

LifeLine::LifeLine() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 4);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

LifeLine::~LifeLine() {
  if (peer_ >= 0) ::close(peer_);
  if (listener_ >= 0) ::close(listener_);
}

std::optional<std::string> LifeLine::first_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // One deadline covers both the accept and the line; peer_ is kept, so a call after a time-out
  // goes on with the same connection.
  if (peer_ < 0) {
    if (!wait_for(listener_, POLLIN, deadline)) return std::nullopt;
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer_ < 0) return std::nullopt;
  }
  for (;;) {
    if (auto line = take_line(received_)) return line;
    if (!wait_for(peer_, POLLIN, deadline) || !read_some(peer_, received_)) return std::nullopt;
  }
}

std::optional<std::string> LifeLine::until_closed(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  if (peer_ < 0) return std::nullopt;
  for (;;) {
    if (!wait_for(peer_, POLLIN, deadline)) return std::nullopt;
    // If the peer sent "7\nbye" and closed, first_line took "7" and this returns "bye".
    if (!read_some(peer_, received_)) return received_;
  }
}

}  // namespace kelvarin::testing
