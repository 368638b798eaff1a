#pragma once
// A built program run with its standard output and standard error kept apart and read as they
// come, so that a test can stop a program that serves until told (once a line shows it is up) and
// then look at everything each stream carried.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvarin::testing {

struct WatchedRun {
  std::vector<std::string> argv;  //!< argv[0]: the program's path
  std::filesystem::path cwd;
  //! Set in the child over our environment; an empty value removes the variable.
  std::vector<std::pair<std::string, std::string>> env;
  //! Asked with both streams so far after each read; once true, the program gets SIGTERM. Empty:
  //! the program runs to its own end.
  std::function<bool(const std::string& out, const std::string& err)> stop_when;
  std::chrono::milliseconds timeout{std::chrono::seconds(90)};
};

struct WatchedOutput {
  std::string out;
  std::string err;
  int exit_code = -1;      //!< -1 when a signal ended it
  bool stopped = false;    //!< stop_when held and SIGTERM was sent
  bool timed_out = false;  //!< killed (with its process group) at the time-out
};

//! Runs the program until both its streams close and it has exited.
WatchedOutput run_watched(const WatchedRun& run);

//! The lines of `text`, without their line ends; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace kelvarin::testing
