#pragma once
// What a caller can bound a tool call with: a time limit for the whole call and a stop request.
#include <algorithm>
#include <chrono>
#include <optional>
#include <stop_token>

namespace kelvarin {

class DesktopReader;

struct ToolCallOptions {
  //! The caller's limit for the whole call; zero means none. When it passes, the work in flight
  //! is cancelled (a script's process group killed) and the call ends with TimedOut.
  std::chrono::milliseconds timeout{0};
  std::stop_token stop;
  //! Where vision_analysis reads the desktop; null means the live desktop.
  const DesktopReader* desktop = nullptr;
};

//! The caller's deadline as a clock point, fixed when a call starts.
class ToolDeadline {
 public:
  explicit ToolDeadline(std::chrono::milliseconds timeout)
      : timeout_(timeout), end_(std::chrono::steady_clock::now() + timeout) {}
  bool bounded() const { return timeout_.count() > 0; }
  //! True once the limit is reached; a failure a hair before it (a cancelled request racing the
  //! clock) counts as reaching it.
  bool passed() const { return bounded() && std::chrono::steady_clock::now() + kSlack >= end_; }
  //! Time left (at least 1 ms while bounded), or nothing when unbounded.
  std::optional<std::chrono::milliseconds> left() const {
    if (!bounded()) return std::nullopt;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return std::max(ms, std::chrono::milliseconds(1));
  }
  //! The smaller of `limit` and the time left.
  std::chrono::milliseconds cap(std::chrono::milliseconds limit) const {
    auto l = left();
    return l && *l < limit ? *l : limit;
  }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  static constexpr std::chrono::milliseconds kSlack{25};
  std::chrono::milliseconds timeout_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace kelvarin
