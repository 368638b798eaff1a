#pragma once
// The desktop control tool `os_tool`.
#include <string>

#include "engine/tools/tool_error.h"
#include "support/json.h"

namespace kelvarin {

//! Normalises the input itself, runs one action and answers its JSON text.
ToolResult<std::string> run_os_tool(const Json& input);
//! The desktop state JSON; failures are ExecutionFailed with `label` as the tool.
ToolResult<std::string> run_get_state_script(const std::string& label);
//! A screenshot into kelvarin_runtime/artifacts; answers like run_get_state_script.
ToolResult<std::string> capture_screenshot(const std::string& label);

}  // namespace kelvarin
