#include "db/snowflake.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/log.h"

namespace kelvarin::db {

namespace {

// The shared state is two little-endian 64-bit words: last time, last sequence.
bool read_state(int fd, int64_t& time, uint16_t& sequence) {
  int64_t words[2];
  if (::pread(fd, words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) return false;
  time = words[0];
  sequence = static_cast<uint16_t>(words[1] & 4095);
  return true;
}

// A state that is not written lets another process draw this id again: say so.
void write_state(int fd, int64_t time, uint16_t sequence) {
  const int64_t words[2] = {time, sequence};
  const ssize_t wrote = ::pwrite(fd, words, sizeof words, 0);
  if (wrote != static_cast<ssize_t>(sizeof words))
    log::error("failed to store the last row id drawn, another process may draw it again: {}",
               wrote < 0 ? std::strerror(errno) : "short write");
}

// The lock, waited for through signals; a lock that cannot be had is logged with its reason, and
// the draw goes on unshared.
bool lock_state(int fd) {
  int r;
  while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r != 0) log::error("failed to lock the shared row ids, drawing unshared: {}", std::strerror(errno));
  return r == 0;
}

}  // namespace

int64_t SnowflakeGenerator::system_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SnowflakeGenerator::SnowflakeGenerator(int32_t machine_id, int32_t node_id, Clock clock)
    : clock_(std::move(clock)), last_time_(clock_()), machine_id_(machine_id), node_id_(node_id) {}

SnowflakeGenerator::~SnowflakeGenerator() {
  if (shared_fd_ >= 0) ::close(shared_fd_);
}

bool SnowflakeGenerator::share_through(const std::filesystem::path& state_file) {
  const int fd = ::open(state_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::lock_guard lock(mutex_);
  if (shared_fd_ >= 0) ::close(shared_fd_);
  shared_fd_ = fd;
  return true;
}

void SnowflakeGenerator::advance() {
  sequence_ = static_cast<uint16_t>((sequence_ + 1) % 4096);
  // A clock that goes back must never repeat an id: keep counting in the last millisecond.
  const int64_t now = clock_();
  if (now > last_time_) {
    last_time_ = now;
    sequence_ = 0;
  } else if (sequence_ == 0) {
    // The 4096 ids of this millisecond are spent: wait for the clock to move on. A frozen or
    // backward clock cannot be waited out, so then the id moves into the next millisecond.
    int64_t t = clock_();
    for (int spins = 0; t <= last_time_ && spins < 100000; ++spins) {
      __builtin_ia32_pause();
      t = clock_();
    }
    last_time_ = t > last_time_ ? t : last_time_ + 1;
  }
}

int64_t SnowflakeGenerator::next() {
  std::lock_guard lock(mutex_);
  // Another process may have drawn since our last draw: continue from the later of the two.
  const bool shared = shared_fd_ >= 0 && lock_state(shared_fd_);
  if (shared) {
    int64_t time = 0;
    uint16_t sequence = 0;
    if (read_state(shared_fd_, time, sequence) && (time > last_time_ || (time == last_time_ && sequence > sequence_))) {
      last_time_ = time;
      sequence_ = sequence;
    }
  }
  advance();
  if (shared) {
    write_state(shared_fd_, last_time_, sequence_);
    // Closing the file or ending the process lets the lock go as well.
    if (::flock(shared_fd_, LOCK_UN) != 0) log::error("failed to unlock the shared row ids: {}", std::strerror(errno));
  }
  return compose();
}

int64_t SnowflakeGenerator::next_unstored() {
  std::lock_guard lock(mutex_);
  advance();
  return compose();
}

int64_t SnowflakeGenerator::compose() const {
  return (last_time_ << 22) | (static_cast<int64_t>(machine_id_) << 17) | (static_cast<int64_t>(node_id_) << 12) |
         static_cast<int64_t>(sequence_);
}

}  // namespace kelvarin::db
