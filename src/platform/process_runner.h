#pragma once
// Runs a child program from an argument vector (never a shell): stdin from /dev/null, stdout and
// stderr drained, its own process group, killed as a group on time-out or stop, and under a
// reaper that kills the group when the program ends, however it ends.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"

namespace kelvarin {

struct ProcessOptions {
  std::vector<std::string> argv;  //!< argv[0] is the program: a path, or a name searched on PATH
  std::optional<std::string> cwd;
  //! Extra or replaced environment entries ("NAME", "value"); the rest is inherited.
  std::vector<std::pair<std::string, std::string>> env;
  //! False: the child sees `env` alone, nothing of ours.
  bool inherit_env = true;
  std::chrono::milliseconds timeout{0};  //!< zero: no limit
  std::stop_token stop;
  size_t max_output_bytes = 16 * 1024 * 1024;  //!< per stream; the rest is read and dropped
  std::optional<std::string> stdin_data;       //!< written to stdin, then closed (else /dev/null)
  bool detach = false;                         //!< start and return at once (launchers); nothing is collected
  //! With `detach`: how long to wait for an exit before leaving the program running. An opener
  //! may stay in the foreground as long as the application it started; it is never killed.
  std::chrono::milliseconds detach_wait{0};
  //! With `detach`: a session of its own, so that the program outlives ours.
  bool new_session = false;
};

struct ProcessResult {
  int exit_code = -1;   //!< -1 when killed by a signal
  int term_signal = 0;  //!< the signal that ended it, or 0
  bool timed_out = false;
  bool stopped = false;
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;  //!< more than `max_output_bytes` came and was dropped
  bool stderr_truncated = false;
  int pid = 0;
  bool running = false;  //!< detached and still running after `detach_wait`; reaped when it ends
  bool success() const { return exit_code == 0 && !timed_out && !stopped; }
};

//! Runs the program to its end (or time-out/stop). Fails only when it cannot be started; a
//! non-zero exit, a time-out or a stop are reported in the result.
Result<ProcessResult> run_process(const ProcessOptions& options);

//! Kills the process group of every child that run_process is still waiting for; for the
//! program's way out, so that no child outlives it.
void end_running_children();

//! Full path of an executable found on PATH (or the name itself when it contains a '/' and is
//! executable), or nullopt.
std::optional<std::string> find_executable(std::string_view name);

}  // namespace kelvarin
