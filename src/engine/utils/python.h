#pragma once
// The Python interpreter for script tools, and where a tool's script lies.
#include <optional>
#include <string>
#include <vector>

#include "records/rows.h"

namespace kelvarin {

//! The interpreter's command words (program, then its own arguments): KELVARIN_PYTHON when set,
//! else python, py -3, py, python3; the first that answers "--version" with exit code 0.
std::optional<std::vector<std::string>> find_python();

//! The script of a tool: for a "python" tool its staged file in kelvarin_runtime when present,
//! else its script path when that exists; for others the resolved script path, if any.
std::optional<std::string> tool_script_path_string(const Tool& tool);

}  // namespace kelvarin
