#pragma once
// Settles which os_tool action a call performs, from an explicit action name or the request text.
#include <string>

#include "support/json.h"

namespace kelvarin::os_tool {

//! One of the 23 action names; "get_state" when nothing is recognised. Pure, never fails.
std::string infer_os_action(const Json& input);

}  // namespace kelvarin::os_tool
