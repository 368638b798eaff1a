#pragma once
// Runs the desktop helper program `kelvarin-desktop`, which stands in for the desktop scripts: one
// subcommand per script, printing the same one line of JSON. Its outcome is read as a script's.
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/tools/tool_error.h"

namespace kelvarin::os_tool {

//! Longest time one helper run may take before it is killed with its process group.
inline constexpr int kHelperTimeoutMs = 60000;

//! Path of the helper: $KELVARIN_DESKTOP_HELPER, else `kelvarin-desktop` beside the running program.
std::optional<std::string> desktop_helper_path();

//! What the helper reads from its environment: Kelvarin's process and windows, which it never sends
//! input to, the operator's hold file and where Kelvarin's pages are shown in a browser.
std::vector<std::pair<std::string, std::string>> desktop_helper_env();
//! Runs one subcommand. Exit 0 answers the trimmed standard output; any other end fails under
//! `tool` with the trimmed outputs (stdout, a line feed, stderr; either alone when the other is
//! empty). A time-out fails as TimedOut; a stop request as "cancelled".
ToolResult<std::string> run_desktop_helper(const std::vector<std::string>& args, const std::string& tool,
                                           std::stop_token stop = {}, std::optional<std::string> stdin_data = {});

}  // namespace kelvarin::os_tool
