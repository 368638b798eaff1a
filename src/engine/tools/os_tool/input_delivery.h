#pragma once
// Where the keys and pointer input of an action go, and the one place they go out. Every action
// has a destination window decided with it (by the supervision gate, which shows it for approval,
// else now), never Kelvarin's own. Just before the input goes out, and between bursts of typed
// text, the destination is made the receiver and checked to be it; a failed check sends nothing
// more, and the failure says how much went where. The helper checks the destination, popups,
// grabs and the operator's hold before every key; a stop between bursts ends the typing the same way.
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/tools/os_tool/desktop_input.h"
#include "support/json.h"

namespace kelvarin::os_tool {

//! Characters typed in one burst: the destination is checked before and after each.
inline constexpr size_t kBurstChars = 32;

//! The call's destination member: the gate's when it set one, else decided now; fails with the
//! refusal in words when the input has no window to go to.
ToolResult<Json> input_destination(const Json& input);

//! The window with the keyboard focus now as a destination for keys; fails in words when it is
//! Kelvarin's own or there is none.
ToolResult<Json> focused_destination();

//! Sends a planned batch (keys, a click, a move, a scroll) to the destination as one burst.
//! `what` names the input in the failure ("the keys", "the click").
ToolResult<void> deliver_input(DesktopInput& plan, const Json& destination, const std::string& what,
                               std::stop_token stop);

//! Types `text` into the destination in bursts. `failure` prefixes a driver error.
ToolResult<void> deliver_text(const std::string& text, const Json& destination, const std::string& failure,
                              std::stop_token stop);

//! True when a failure's details are the stop of typing between bursts ("Typing was stopped
//! after 12 of 40 characters; ...").
bool is_stopped_typing(std::string_view details);

//! True when a failure's details say the operator took the focus to Kelvarin while the input went
//! out ("You took over: ..."): the run ends there, and no later action takes the focus back.
bool is_took_over(std::string_view details);

}  // namespace kelvarin::os_tool
