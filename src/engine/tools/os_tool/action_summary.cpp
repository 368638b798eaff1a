/*
 * Builds the line in two steps: the raw input is normalized and infer_os_action names the action,
 * then that name decides which arguments are read and which helper words them. Values that come as
 * text pass through readable_quote or readable_word before they join the line. A missing argument
 * is stated in brackets for typing, keys, pointer and target actions.
 */
#include "engine/tools/os_tool/action_summary.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "engine/tools/os_tool/action_inference.h"
#include "engine/tools/os_tool/action_quote.h"
#include "engine/tools/os_tool/allowlist.h"
#include "engine/tools/os_tool/desktop_input.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/routes.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/uia_selector.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

// The fixed key order gives equal selectors equal text, such as `name="Save As", app=gedit`. With
// no part present it returns nothing, so with_selector adds no empty brackets.
std::optional<std::string> selector_detail(const Json& input) {
  const Json selector = build_uia_selector(input);
  const std::pair<const char*, const char*> keys[] = {{"selector", "selector"},           {"name", "name"},
                                                      {"automation_id", "automation_id"}, {"class_name", "class"},
                                                      {"control_type", "control_type"},   {"app_hint", "app"}};
  std::vector<std::string> parts;
  for (const auto& [key, label] : keys)
    if (auto v = first_string_arg(selector, {key})) parts.push_back(fmt::format("{}={}", label, readable_word(*v)));
  if (parts.empty()) return std::nullopt;
  return text::join(parts, ", ");
}

// The joiner brings its own spaces: " into " gives `type_text "hi" into (name=Search)`.
std::string with_selector(std::string line, const Json& input, std::string_view joiner) {
  if (auto detail = selector_detail(input)) line += fmt::format("{}({})", joiner, *detail);
  return line;
}

std::string pointer_line(const Json& input, const std::string& action) {
  if (auto pos = coordinate_args(input)) return fmt::format("{} at ({}, {})", action, pos->first, pos->second);
  // A click without a position invokes the control its selector names (as the tool does).
  if (action == "click" && selector_test(input)) return with_selector("click", input, " ");
  // Only click falls back to a selector; a right_click with a selector but no position ends here.
  return action + " (no position given)";
}

std::string keys_line(const Json& input, const std::string& action) {
  std::vector<std::string> keys;
  // Each token is quoted on its own if it is not plain, so ctrl, shift and s read `ctrl+shift+s`.
  for (const auto& token : key_list_arg(input)) keys.push_back(readable_word(token));
  if (keys.empty()) return action + " (no key given)";
  return action + " " + text::join(keys, "+");
}

std::string scroll_line(const Json& input) {
  std::string line = "scroll";
  if (auto d = first_string_arg(input, {"direction"})) line += " " + readable_word(*d);
  if (auto n = integer_arg(input, {"amount", "delta", "lines"})) line += fmt::format(" by {}", *n);
  if (auto axis = first_string_arg(input, {"axis"})) line += " along " + readable_word(*axis);
  return line;
}

}  // namespace

std::string describe_os_action(const Json& raw_input) {
  const Json input = normalize_os_input(raw_input);
  const std::string action = infer_os_action(input);
  if (action == "type_text") {
    auto t = text_arg(input);
    return with_selector(t ? "type_text " + readable_quote(*t) : "type_text (no text given)", input, " into ");
  }
  if (action == "press_key" || action == "hotkey") return keys_line(input, action);
  if (action == "click" || action == "double_click" || action == "right_click" || action == "move_mouse")
    return pointer_line(input, action);
  if (action == "scroll") return scroll_line(input);
  if (action == "focus_element" || action == "invoke_element" || action == "inspect_accessibility" || action == "focus")
    return with_selector(action, input, " ");
  if (action == "launch" || action == "open_url" || action == "read_file" || action == "open_file" ||
      action == "find_files") {
    auto target = target_arg(input, action);
    // A search may stand only in the request text. This fallback always sets `target`, so an empty
    // text reads `find_files ""` and not "(nothing named)".
    if (!target && action == "find_files") target = primary_text_arg(input);
    if (!target) return action + " (nothing named)";
    // A path is shown with the file its links lead to: that is what would run or open.
    const AllowlistTarget named = allowlist_target(*target);
    // Quotes the target itself, not named.shown, which already carries the link's destination and
    // would repeat it inside the quotes.
    std::string line = action + " " + readable_quote(*target);
    if (!named.leads_to.empty()) line += " (leads to " + readable_quote(named.leads_to) + ")";
    return line;
  }
  if (action == "wait") {
    // Shows the time after the default and the limits: 60000 reads `wait 30000 ms`, -5 reads `wait
    // 0 ms`.
    const int64_t ms = std::clamp<int64_t>(
        integer_arg(input, {"milliseconds", "ms", "duration_ms", "duration"}).value_or(1000), 0, 30000);
    return fmt::format("wait {} ms", ms);
  }
  // Reached by get_state, list_windows, list_processes, browser_state and screenshot. A new action
  // that takes input needs a branch above, or its arguments would be missing from the line.
  return action;
}

}  // namespace kelvarin::os_tool
