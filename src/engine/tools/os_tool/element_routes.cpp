// Routes that act through the accessibility tree: inspection, focus, invoke and typing into a
// control.
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/desktop_input.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/routes.h"
#include "engine/tools/os_tool/uia_selector.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {
constexpr const char* kTool = "os_tool";
}

bool selector_test(const Json& input) { return !build_uia_selector(input).empty(); }

Answer inspect_accessibility_route(const Json& input, std::stop_token stop) {
  return run_desktop_helper({"inspect", to_compact(build_uia_selector(input))}, kTool, std::move(stop));
}

Answer run_uia_element_action(const std::string& action, const Json& input, std::stop_token stop) {
  std::string t;
  if (action == "type_text") t = text_arg(input).value_or("");
  return run_desktop_helper({"element-action", to_compact(build_uia_selector(input)), action}, kTool, std::move(stop),
                            t);
}

Answer element_type_text_route(const std::string& t, const Json& input, std::stop_token stop) {
  auto script = run_uia_element_action("type_text", input, stop);
  if (!script) return script;
  Json value = Json::parse(*script, nullptr, false);
  if (value.is_discarded()) value = Json::object();

  const bool value_set = value.is_object() && value.value("method", std::string()) == "value_pattern";
  if (!value_set) {
    // Keys go wherever the keyboard focus is; when the control did not take it, typing would
    // land in some other place, so nothing is typed.
    if (!(value.is_object() && value.value("verified", false))) {
      return tool_fail(ToolError::execution_failed(
          kTool, "Failed to type text after focusing element: the matched element did not take the keyboard focus"));
    }
    auto driver = init_desktop_input();
    if (!driver) return tool_fail(driver.error());
    driver->enter_text(t, "Failed to type text after focusing element: ");
    if (auto sent = driver->send(std::move(stop)); !sent) return tool_fail(sent.error());
    value["method"] = "uia_focus_then_type";
  }
  if (value.is_object()) {
    value["typed_chars"] = text::char_count(t);
    value["ok"] = true;
  }
  return to_compact(value);
}

}  // namespace kelvarin::os_tool
