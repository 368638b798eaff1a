/*
 * Connects the DesktopReader interface to the desktop-control tool by forwarding each call, with
 * its label and stop token, and returning the tool's result unchanged.
 */
#include "engine/tools/desktop_reader.h"

#include "engine/tools/os_tool/os_tool.h"

namespace kelvarin {

namespace {

class LiveDesktopReader final : public DesktopReader {
 public:
  ToolResult<std::string> get_state(const std::string& label, std::stop_token stop) const override {
    return run_get_state_script(label, std::move(stop));
  }
  ToolResult<std::string> screenshot(const std::string& label, std::stop_token stop) const override {
    return capture_screenshot(label, std::move(stop));
  }
};

}  // namespace

const DesktopReader& live_desktop_reader() {
  // Built on the first call and kept until the program ends, so callers may hold the reference;
  // the reader has no state to share.
  static const LiveDesktopReader reader;
  return reader;
}

}  // namespace kelvarin
