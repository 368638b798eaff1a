#pragma once
// The command-line face: info, smoke, one query, or the interactive loop.
#include <string>
#include <vector>

#include "support/error.h"

namespace kelvarin {

//! `args` are the process arguments, program path first.
Result<void> run_cli_shell(const std::vector<std::string>& args);

}  // namespace kelvarin
