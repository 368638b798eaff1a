// Placeholder until the desktop-control tool lands: every call reports that it is missing.
#include "engine/tools/os_tool/os_tool.h"

namespace kelvarin {

ToolResult<std::string> run_os_tool(const Json&) { return tool_fail(ToolError::native_not_implemented("os_tool")); }

ToolResult<std::string> run_get_state_script(const std::string&) {
  return tool_fail(ToolError::native_not_implemented("os_tool"));
}

ToolResult<std::string> capture_screenshot(const std::string&) {
  return tool_fail(ToolError::native_not_implemented("os_tool"));
}

}  // namespace kelvarin
