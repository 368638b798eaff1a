#pragma once
// The subcommands of the desktop helper. Each answers one line of compact JSON, or fails with the
// text that the helper prints on standard error before it exits with status 1.
#include <string>
#include <vector>

#include "support/error.h"
#include "support/json.h"

namespace kelvarin::desktop {

using CommandResult = Result<std::string>;

CommandResult get_state_command();
CommandResult list_processes_command();
CommandResult browser_state_command();
CommandResult inspect_command(const std::string& selector_json);
CommandResult element_action_command(const std::string& selector_json, const std::string& action,
                                     const std::string& text);
CommandResult find_files_command(const std::string& query);
CommandResult read_file_command(const std::string& path);
CommandResult open_file_command(const std::string& path);
CommandResult launch_command(const std::string& app);
CommandResult open_url_command(const std::string& url);
CommandResult screenshot_command(const std::string& path);
//! The window on top at the screen point: {"title","pid","process"}, or null over the bare desktop.
CommandResult window_at_command(const std::string& x, const std::string& y);
//! The same for the window that holds the keyboard focus.
CommandResult focused_window_command();
//! The same for the window under the pointer now.
CommandResult pointer_window_command();
//! Every managed window, each as {"id","title","pid","process","own"}, always as a list.
CommandResult windows_command();
//! Where an input action would go now: `keys`, or `point X Y`, or `pointer` (the pointer's
//! place): {"id","title","pid","process","own","how"}, or {"none": reason}.
CommandResult destination_command(const std::vector<std::string>& args);
//! Runs a list of input operations; answers {"ok":true}, or {"ok":false,"step":n,"error":...}
//! for the first failing one, or {"ok":false,"init_error":...} when no driver could be made.
//! Given as {"ops":[...],"destination":{"id","kind","x","y","activate"}}, the operations go out
//! only while that window receives them: {"ok":false,"check":...,"window":...} says it did not.
CommandResult input_command(const std::string& ops_json);

}  // namespace kelvarin::desktop
