#pragma once
// The desktop control tool `os_tool`: one call settles one of 23 actions from its JSON input,
// carries it out on the desktop (through the `kelvarin-desktop` helper) and answers with one line
// of compact JSON, or fails with a ToolError.
#include <stop_token>
#include <string>

#include "engine/tools/tool_error.h"

namespace kelvarin {

//! The tool-input normalisation, except that a plain request text under "input" keeps the call's
//! other keys: an explicit "action" beside it is honoured rather than lost.
Json normalize_os_input(const Json& raw);

//! Runs one os_tool call. Blocking; a stop request abandons it and kills the helper child.
ToolResult<std::string> run_os_tool(const Json& input, std::stop_token stop = {});

//! The DesktopState JSON of the desktop as it is now; failures name `tool`.
ToolResult<std::string> run_get_state_script(const std::string& tool, std::stop_token stop = {});

//! Captures the whole screen into a new PNG file in the runtime artifacts folder and answers the
//! ScreenshotReport {action, path, width, height, left, top}; failures name `tool`.
ToolResult<std::string> capture_screenshot(const std::string& tool, std::stop_token stop = {});

//! The runtime artifacts folder (kelvarin_runtime/artifacts in the user's private temporary
//! folder), created when missing; failures name `tool`.
ToolResult<std::string> runtime_artifacts_dir(const std::string& tool);

}  // namespace kelvarin
