#pragma once
// Seeing a process end without polling on a timer: a pidfd for a process whose pid is known, a
// named pipe that a script writes its pids to, and a loopback connection that a tool holds while
// it runs (its close is the tool's end, whatever namespace or sandbox the tool runs in).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvarin::testing {

//! Waits until the process `pid` has ended (any process, not only a child of ours), at most
//! `limit`; true when it has ended or never existed.
bool await_process_end(pid_t pid, std::chrono::milliseconds limit);

//! A named pipe made at `path`, open for reading before any writer comes.
class FifoReader {
 public:
  explicit FifoReader(std::filesystem::path path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  //! The next line a writer sends (without its line break); nullopt when none comes in `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::string pending_;
};

//! A listener on 127.0.0.1 that one process connects to and keeps open while it runs.
class LifeLine {
 public:
  LifeLine();
  ~LifeLine();
  LifeLine(const LifeLine&) = delete;
  LifeLine& operator=(const LifeLine&) = delete;

  int port() const { return port_; }
  //! Waits for the connection and its first line; nullopt when none comes in `limit`.
  std::optional<std::string> first_line(std::chrono::milliseconds limit);
  //! Waits for the peer to close the connection and returns everything it sent after its first
  //! line; nullopt when it is still open after `limit`.
  std::optional<std::string> until_closed(std::chrono::milliseconds limit);

 private:
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::string received_;
};

}  // namespace kelvarin::testing
