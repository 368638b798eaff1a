#pragma once
// Processes as /proc shows them.
#include <optional>
#include <string>
#include <vector>

namespace kelvarin::desktop {

struct ProcessInfo {
  int pid = 0;
  std::string name;           //!< the program's name, without its folder
  std::optional<double> cpu;  //!< user plus system time in seconds
  long long working_set = 0;  //!< resident memory in bytes
};

//! Every process, ordered by name (then id), as Get-Process listed them.
std::vector<ProcessInfo> list_processes();
//! The named processes among `pids` (names only, no times or memory), in the order of
//! list_processes: what a listing of windows needs without reading every process.
std::vector<ProcessInfo> named_processes(const std::vector<int>& pids);
//! The name of one process, or "" when it is gone.
std::string process_name(int pid);

}  // namespace kelvarin::desktop
