#pragma once
// Small tests of the supervisor loop: hand-drawn charts, the tool to suggest after a repeated
// call, an unreachable model server, which calls fall under computer supervision, and how a
// desktop action is named and targeted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/rows.h"
#include "support/json.h"

namespace kelvarin::dispatcher {

bool looks_like_manual_chart(std::string_view text);
std::optional<std::string> alternate_tool_for_loop(std::string_view tool_name, const std::vector<Tool>& tools);
//! The guidance text when a model error shows that the model server cannot be reached.
std::optional<std::string> model_backend_unavailable_message(std::string_view error_text);
bool requires_computer_supervision(std::string_view domain, std::string_view tool_name, std::string_view safety_level);
//! True for a tool that starts programs or drives the desktop, in whatever domain it runs:
//! `os_tool`, `app_launcher` and the desktop scripts.
bool acts_on_desktop(std::string_view tool_name, const std::optional<std::string>& script_path);
//! Every text the tool may take its target from, trimmed and non-blank: what the allowlist checks.
std::vector<std::string> allowlist_targets(std::string_view tool_name, const Json& input);
//! The texts among those that the call starts a program from (os_tool's launch and file opening,
//! app_launcher's app, a desktop script's app to launch or search in): each passes the allowlist
//! only as the program an entry names.
std::vector<std::string> launch_targets(std::string_view tool_name, const std::optional<std::string>& script_path,
                                        const Json& input);
//! The app, window, process or address a desktop action aims at, trimmed.
std::optional<std::string> extract_action_target(const Json& input);
//! One line naming the action and its input as the user approves it: "{tool} -> {what}", never
//! cut, free of markup, with runs of spaces and invisible characters written out. The desktop
//! tool's input is read as the tool reads it; any other tool's is shown whole.
//! A program it starts is shown as the file that would run, when the input names it otherwise.
std::string describe_computer_action(std::string_view tool_name, const Json& input,
                                     const std::optional<std::string>& script_path = std::nullopt);
//! The description as code in a reply, so the chat shows it as the text it is, never as markup.
std::string action_in_reply(std::string_view description);
//! The report after the first "UIA_BLOCKED:", trimmed; nothing without the marker.
std::optional<std::string> strip_uia_blocked_prefix(std::string_view text);

}  // namespace kelvarin::dispatcher
