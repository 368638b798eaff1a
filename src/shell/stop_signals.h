#pragma once
// SIGINT and SIGTERM for the command line: during a run they stop the run instead of killing
// the program, so that the run ends "failed" as a stopped run and its children end; the program
// then ends by that same signal, as a shell expects. Without a run underway, or at a second
// signal, the program ends at once.
#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>

namespace kelvarin {

class StopSignals {
 public:
  //! Blocks both signals in this thread and every thread started after it: construct it before
  //! any other thread starts.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  //! Requested at the first signal during a run.
  std::stop_token token() const { return stop_.get_token(); }
  //! Whether a run is underway: only then does a signal wait for the run to end.
  void set_running(bool running) { running_ = running; }
  //! The signal received, or 0.
  int received() const { return received_; }
  //! Ends the children that are left and the program, by the signal received.
  [[noreturn]] void end_program() const;

 private:
  void watch();
  void on_signal(int signal);

  sigset_t signals_;
  sigset_t previous_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::stop_source stop_;
  std::atomic<bool> running_{false};
  std::atomic<int> received_{0};
  std::thread watcher_;
};

}  // namespace kelvarin
