#pragma once
// What the desktop snapshot needs of the desktop-control tool: the desktop state and a screenshot.
#include <stop_token>
#include <string>

#include "engine/tools/tool_error.h"

namespace kelvarin {

class DesktopReader {
 public:
  virtual ~DesktopReader() = default;
  //! The desktop state as one JSON text; failures carry `label` as the tool name. A stop request
  //! ends the read (and its child process).
  virtual ToolResult<std::string> get_state(const std::string& label, std::stop_token stop) const = 0;
  //! Takes a screenshot into the runtime artifacts folder and answers its JSON description.
  virtual ToolResult<std::string> screenshot(const std::string& label, std::stop_token stop) const = 0;
};

//! The live desktop, through the desktop-control tool's state script and screenshot.
const DesktopReader& live_desktop_reader();

}  // namespace kelvarin
