#pragma once
// The accessibility selector of an os_tool call: criteria for one control, taken from explicit keys
// or read out of the request's wording.
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

namespace kelvarin::os_tool {

//! One row of the application alias table.
struct AppAliasGroup {
  std::string canonical;
  std::vector<std::string> aliases;
};

//! The first known application that `text` names (plain substring test, any case).
std::optional<AppAliasGroup> canonical_app_name(const std::string& text);
//! The selector object (keys selector, name, automation_id, class_name, control_type, app_hint).
Json build_uia_selector(const Json& input);

}  // namespace kelvarin::os_tool
