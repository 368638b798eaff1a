#pragma once
// The input members through which the supervision gate hands a desktop tool its allowlist and the
// destination it decided; the caller's own are dropped so neither can be forged.
#include <optional>
#include <string>
#include <vector>

#include "engine/tools/os_tool/acting_window.h"
#include "support/json.h"

namespace kelvarin::os_tool {

//! The input member through which the supervision gate hands its allowlist to a control search:
//! the control is then taken only from a window the list names.
inline constexpr const char* kAllowedWindowsKey = "allowed_windows";
//! The input member through which the gate hands an input action its destination window:
//! {"id", "kind" ("keys", "point" or "pointer"), "x", "y"}.
inline constexpr const char* kDestinationKey = "destination_window";
//! The input member through which the gate marks a supervised desktop script's run: its value
//! holds the "destination" member (null: none was decided), and the run gets the checked input.
inline constexpr const char* kCheckedInputKey = "checked_input";
//! That member for a call and its looked-up destination; null when it has none.
Json destination_member(const Json& input, const WindowLookup& lookup);
//! `input` as the tool should run it: the allowed-windows and destination members the caller
//! wrote are dropped, and the gate's own are set (`destination` null: none).
Json with_gate_members(const Json& input, const std::optional<std::vector<std::string>>& allowlist,
                       const Json& destination = nullptr);
inline Json with_allowed_windows(const Json& input, const std::optional<std::vector<std::string>>& allowlist) {
  return with_gate_members(input, allowlist);
}

}  // namespace kelvarin::os_tool
