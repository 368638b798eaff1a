#pragma once
// The command-line face: info, smoke or one query.
#include <string>
#include <vector>

#include "support/error.h"

namespace kelvarin {

//! `args` are the process arguments, program path first. SIGINT and SIGTERM stop a run underway
//! (it ends "failed"), then end the program by that signal; see stop_signals.h.
Result<void> run_cli_shell(const std::vector<std::string>& args);

}  // namespace kelvarin
