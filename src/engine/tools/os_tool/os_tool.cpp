/*
 * Takes one call from raw JSON to its answer: the input is normalised once, an action is inferred
 * from it, and a chain of tests hands both to the matching route. The selector test and the routes
 * read that same normalised input, so they judge the same call. The stop token goes along to
 * whichever route runs, and the route's answer or failure is returned unchanged. An action that no
 * test matches is answered with the state of the desktop.
 */
#include "engine/tools/os_tool/os_tool.h"

#include "engine/tools/os_tool/action_inference.h"
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/file_search.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/routes.h"

namespace kelvarin {

using namespace os_tool;

namespace {

constexpr const char* kTool = "os_tool";

}  // namespace

Json normalize_os_input(const Json& raw) {
  Json normalized = normalize_tool_input(raw);
  // When normalising leaves nothing but the same "input" text, the raw object is returned instead,
  // so an "action" or "x" given beside the text is still there for inference and the routes.
  if (raw.is_object() && raw.contains("input") && raw["input"].is_string() && normalized.is_object() &&
      normalized.size() == 1 && normalized.contains("input") && normalized["input"] == raw["input"]) {
    return raw;
  }
  return normalized;
}

ToolResult<std::string> run_get_state_script(const std::string& tool, std::stop_token stop) {
  return run_desktop_helper({"get-state"}, tool, std::move(stop));
}

ToolResult<std::string> run_os_tool(const Json& raw_input, std::stop_token stop) {
  const Json input = normalize_os_input(raw_input);
  const std::string action = infer_os_action(input);
  // Decides for focus, click and type_text whether the call is aimed at an accessibility element.
  const bool has_selector = selector_test(input);

  if (action == "get_state" || action == "list_windows") return run_get_state_script(kTool, stop);
  if (action == "inspect_accessibility") return inspect_accessibility_route(input, stop);
  if (action == "browser_state") return run_desktop_helper({"browser-state"}, kTool, stop);
  if (action == "list_processes") return run_desktop_helper({"list-processes"}, kTool, stop);
  if (action == "find_files") {
    auto query = target_arg(input, "find_files");
    // Without a target key or a verb such as "find " in front, the query comes from
    // primary_text_arg instead.
    return find_files(query ? *query : primary_text_arg(input), stop);
  }
  if (action == "read_file") return read_file_route(input, stop);
  if (action == "open_file") return open_file_route(input, stop);
  if (action == "screenshot") return capture_screenshot(kTool, stop);
  if (action == "focus") {
    if (has_selector) return run_uia_element_action("focus_element", input, stop);
    return tool_fail(ToolError::execution_failed(kTool, "Focus action requires a target window title."));
  }
  if (action == "focus_element" || action == "invoke_element") return run_uia_element_action(action, input, stop);
  // Coordinates win over a selector: a click with both goes to the pointer route below, so this
  // test has to come first. Double and right clicks use the pointer even when a selector is given.
  if (action == "click" && has_selector && !coordinate_args(input))
    return run_uia_element_action("invoke_element", input, stop);
  if (action == "click" || action == "double_click" || action == "right_click")
    return pointer_click_route(input, action, stop);
  if (action == "move_mouse") return move_mouse_route(input, stop);
  if (action == "type_text") {
    // Missing text fails before the selector is looked at, so neither way of typing starts without
    // it.
    auto t = text_arg(input);
    if (!t) return tool_fail(ToolError::execution_failed(kTool, "Type text requires a `text` value."));
    if (has_selector) return element_type_text_route(*t, input, stop);
    return keyboard_type_route(*t, input, stop);
  }
  if (action == "press_key") return press_key_route(input, stop);
  if (action == "hotkey") return hotkey_route(input, stop);
  if (action == "scroll") return scroll_route(input, stop);
  if (action == "launch") return launch_route(input, stop);
  if (action == "open_url") return open_url_route(input, stop);
  if (action == "wait") return wait_route(input, stop);
  return run_get_state_script(kTool, stop);
}

}  // namespace kelvarin
