#pragma once
// The one way the engine runs a tool call: web tools by name, native tools in the process,
// script tools as Python child processes.
#include <optional>
#include <string>
#include <vector>

#include "engine/tools/tool_call.h"
#include "engine/tools/tool_error.h"
#include "records/rows.h"
#include "support/error.h"
#include "support/json.h"

namespace kelvarin {

inline constexpr std::string_view kNoPythonText =
    "No working Python interpreter found. Set KELVARIN_PYTHON or install Python 3.";

//! Runs one tool call: a web tool's name is served as that web tool whatever the row's language;
//! else "rust" or "native" rows go to charting, os_tool or vision_analysis, and "python" rows run
//! their script. With a time limit in `options`, a call that outlives it ends with TimedOut.
ToolResult<std::string> execute_tool(const Tool& tool, const Json& input, const ToolCallOptions& options = {});

//! The four web tools; nothing when `name` is not one of them (the input is then not looked at).
std::optional<ToolResult<std::string>> run_web_tool(const std::string& name, const Json& input,
                                                    const ToolCallOptions& options = {});

//! The interpreter's command words, or the text telling that none works.
tl::expected<std::vector<std::string>, std::string> python_interpreter_or_error();

//! A text passes; a failure text becomes ExecutionFailed with the tool's name.
ToolResult<std::string> tool_failure_to_error(Result<std::string> outcome, const Tool& tool);

//! The one argument a script tool gets from its call's input (not normalised).
std::string python_script_argument(const Json& input);

}  // namespace kelvarin
