#pragma once
// What a test could change for the whole process and so for every test after it in the same
// process: the environment, the working directory and the file mode creation mask.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kelvarin::testing {

struct ProcessState {
  std::map<std::string, std::string> environment;
  std::string working_directory;
  mode_t umask = 0;
};

ProcessState current_process_state();

//! One line for each difference between the two states; empty when they are the same.
std::vector<std::string> process_state_changes(const ProcessState& before, const ProcessState& after);

}  // namespace kelvarin::testing
