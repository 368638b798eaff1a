/*
 * Takes a snapshot of process-wide state and compares two such snapshots, giving one readable line
 * per difference. Snapshots are plain values, so comparing them touches nothing in the process and
 * can be done at any later time. The environment is held in a map, which puts the reported names
 * in a fixed order.
 */
#include "support_lib/process_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace kelvarin::testing {

ProcessState current_process_state() {
  ProcessState s;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    // Only the first '=' splits, so "A=b=c" gives A the value "b=c"; an entry without one becomes
    // a name with an empty value.
    const auto eq = entry.find('=');
    s.environment[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  std::error_code ec;
  // With ec a failed lookup gives an empty path instead of throwing.
  s.working_directory = std::filesystem::current_path(ec).string();
  // The mask can only be read by setting it; it is put back at once.
  s.umask = ::umask(022);
  ::umask(s.umask);
  return s;
}

std::vector<std::string> process_state_changes(const ProcessState& before, const ProcessState& after) {
  std::vector<std::string> changes;
  for (const auto& [name, value] : before.environment) {
    const auto now = after.environment.find(name);
    if (now == after.environment.end())
      changes.push_back(name + " was '" + value + "' and is now unset");
    else if (now->second != value)
      changes.push_back(name + " was '" + value + "' and is now '" + now->second + "'");
  }
  // The first loop can't see names that exist only in `after`, so added variables are reported
  // after changed and unset ones.
  for (const auto& [name, value] : after.environment) {
    if (!before.environment.count(name)) changes.push_back(name + " was unset and is now '" + value + "'");
  }
  if (before.working_directory != after.working_directory)
    changes.push_back("the working directory was '" + before.working_directory + "' and is now '" +
                      after.working_directory + "'");
  if (before.umask != after.umask) {
    char text[64];
    std::snprintf(text, sizeof text, "the umask was %04o and is now %04o", unsigned(before.umask),
                  unsigned(after.umask));
    changes.push_back(text);
  }
  return changes;
}

}  // namespace kelvarin::testing
