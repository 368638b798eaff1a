/*
 * Builds process records from the text files under /proc. Files are read whole through read_file,
 * and a process that has gone shows up as an empty name, which both listings skip. named_processes
 * fills in only the id and name, while list_processes also reads processor time and memory.
 * Nothing is cached between calls, so a process can end between two reads for the same record.
 */
#include "platform/desktop/procfs.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/text.h"

namespace kelvarin::desktop {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // Streams to the end instead of asking for a size, since /proc files report a size of 0. A file
  // that cannot be opened yields an empty string.
  ss << in.rdbuf();
  return ss.str();
}

std::optional<double> cpu_seconds(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may itself contain spaces or ")", so only the last ")"
  // marks its end: in "42 (a) b) S 1" the fields resume at "S".
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name: state(3) ... utime(14) stime(15).
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  // Both times are in clock ticks: 250 user plus 50 system at 100 ticks a second give 3.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(ticks);
}

long long resident_bytes(int pid) {
  std::istringstream statm(read_file("/proc/" + std::to_string(pid) + "/statm"));
  long long size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts pages, so 3 resident pages of 4096 bytes give 12288.
  return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

std::string process_name(int pid) {
  if (pid <= 0) return {};
  std::string comm = text::trim(read_file("/proc/" + std::to_string(pid) + "/comm"));
  // comm is cut at 15 bytes; the program path's last part gives the whole name.
  if (comm.size() >= 15) {
    const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    const std::string base = argv0.substr(argv0.rfind('/') == std::string::npos ? 0 : argv0.rfind('/') + 1);
    // The longer name is taken only if it continues comm: "gnome-terminal-" becomes
    // "gnome-terminal-server". A process can rewrite its arguments, and an unrelated text there
    // must not replace the name.
    if (text::starts_with(base, comm)) comm = base;
  }
  return text::sanitize_utf8(comm);
}

namespace {
void sort_like_get_process(std::vector<ProcessInfo>& processes) {
  std::sort(processes.begin(), processes.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
    const std::string la = text::to_lower(a.name), lb = text::to_lower(b.name);
    if (la != lb) return la < lb;
    // The id settles equal names, which std::sort would otherwise leave in no fixed order.
    return a.pid < b.pid;
  });
}
}  // namespace

std::vector<ProcessInfo> named_processes(const std::vector<int>& pids) {
  std::vector<ProcessInfo> out;
  for (int pid : pids) {
    ProcessInfo info;
    info.pid = pid;
    info.name = process_name(pid);
    if (!info.name.empty()) out.push_back(std::move(info));
  }
  sort_like_get_process(out);
  return out;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries are processes; "self" and "meminfo" are passed over.
    const auto pid = name.find_first_not_of("0123456789") == std::string::npos ? text::parse_i64(name) : std::nullopt;
    if (!pid || *pid > INT_MAX) continue;
    ProcessInfo info;
    info.pid = static_cast<int>(*pid);
    info.name = process_name(info.pid);
    if (info.name.empty()) continue;  // gone, or a kernel thread without a name
    info.cpu = cpu_seconds(info.pid);
    info.working_set = resident_bytes(info.pid);
    out.push_back(std::move(info));
  }
  sort_like_get_process(out);
  return out;
}

}  // namespace kelvarin::desktop
