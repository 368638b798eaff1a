#include "engine/tools/os_tool/gate_members.h"

#include <fmt/format.h>

#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/os_tool_args.h"

namespace kelvarin::os_tool {

Json destination_member(const Json& raw_input, const WindowLookup& lookup) {
  const Json input = normalize_os_input(raw_input);
  // A move over the bare desktop goes to no window (id 0), and is checked to land on none.
  const bool bare =
      !lookup.window && !lookup.unreadable && lookup.none.empty() && acts_on(input) == ActsOn::kWindowAtPoint;
  if (!bare && (!lookup.window || lookup.window->id == 0)) return nullptr;
  Json member =
      bare ? Json{{"id", 0}, {"title", ""}, {"process", ""}}
           : Json{{"id", lookup.window->id}, {"title", lookup.window->title}, {"process", lookup.window->process}};
  switch (acts_on(input)) {
    case ActsOn::kFocusedWindow:
      member["kind"] = "keys";
      break;
    case ActsOn::kWindowAtPoint: {
      const auto pos = coordinate_args(input);
      member["kind"] = "point";
      member["x"] = pos->first;
      member["y"] = pos->second;
      break;
    }
    case ActsOn::kWindowUnderPointer:
      member["kind"] = "pointer";
      break;
    default:
      return nullptr;
  }
  return member;
}

Json with_gate_members(const Json& input, const std::optional<std::vector<std::string>>& allowlist,
                       const Json& destination) {
  // The members are set on the input as the tool will read it, and wrapped so that the tool's own
  // unwrapping gives exactly that back: a member nested deeper could not be missed or forged.
  Json run = normalize_os_input(input);
  const bool written = run.is_object() && (run.contains(kAllowedWindowsKey) || run.contains(kDestinationKey));
  if (!run.is_object() || (!allowlist && destination.is_null() && !written)) return input;
  run.erase(kAllowedWindowsKey);
  run.erase(kDestinationKey);
  if (allowlist) run[kAllowedWindowsKey] = *allowlist;
  if (!destination.is_null()) run[kDestinationKey] = destination;
  return Json{{"input", std::move(run)}};
}

}  // namespace kelvarin::os_tool
