// Routes that act through the accessibility tree: inspection, focus, invoke and typing into a
// control.
#include "engine/tools/os_tool/acting_window.h"
#include "engine/tools/os_tool/allowlist_refusal.h"
#include "engine/tools/os_tool/gate_members.h"
#include "engine/tools/os_tool/allowlist.h"
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/desktop_input.h"
#include "engine/tools/os_tool/input_delivery.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/routes.h"
#include "engine/tools/os_tool/uia_selector.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

constexpr const char* kTool = "os_tool";
// How the helper says that the only matching controls lie in windows the allowlist leaves out.
constexpr std::string_view kNotAllowedPrefix = "WINDOW_NOT_ALLOWED:";

//! The allowlist the supervision gate set for this call, if any.
std::optional<std::vector<std::string>> allowed_windows(const Json& input) {
  if (!input.is_object() || !input.contains(kAllowedWindowsKey)) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& entry : input[kAllowedWindowsKey])
    if (entry.is_string()) out.push_back(entry.get<std::string>());
  return out;
}

}  // namespace

bool selector_test(const Json& input) { return !build_uia_selector(input).empty(); }

Answer inspect_accessibility_route(const Json& input, std::stop_token stop) {
  return run_desktop_helper({"inspect", to_compact(build_uia_selector(input))}, kTool, std::move(stop));
}

Answer run_uia_element_action(const std::string& action, const Json& input, std::stop_token stop) {
  std::string t;
  if (action == "type_text") t = text_arg(input).value_or("");
  Json selector = build_uia_selector(input);
  const auto allowed = allowed_windows(input);
  if (allowed) {
    // The windows the allowlist names, by its one rule: the helper takes a control only from them.
    auto listed = run_desktop_helper({"windows"}, kTool, stop);
    if (!listed) return listed;
    const Json windows = Json::parse(*listed, nullptr, false);
    Json chosen = Json::array();
    for (const auto& w : windows.is_array() ? windows : Json::array()) {
      if (!w.is_object() || w.value("own", false)) continue;
      const DesktopWindow window{w.value("title", std::string()), w.value("process", std::string())};
      if (!w.contains("pid") || !w["pid"].is_number_integer() || w["pid"].get<int>() <= 0) continue;
      if (matches_allowlist(*allowed, text::to_lower(window.process)))
        chosen.push_back(Json{{"pid", w["pid"]}});
      else if (window_allowed(*allowed, window))
        chosen.push_back(Json{{"pid", w["pid"]}, {"title", window.title}});
    }
    selector[kAllowedWindowsKey] = std::move(chosen);
  }
  auto answer = run_desktop_helper({"element-action", to_compact(selector), action}, kTool, std::move(stop), t);
  if (!answer && allowed) {
    const std::string said = tool_error_message(answer.error());
    if (const size_t at = said.find(kNotAllowedPrefix); at != std::string::npos) {
      const Json window = Json::parse(said.substr(at + kNotAllowedPrefix.size()), nullptr, false);
      const DesktopWindow w{window.is_object() ? first_string_arg(window, {"title"}).value_or("") : "",
                            window.is_object() ? first_string_arg(window, {"process"}).value_or("") : ""};
      return tool_fail(ToolError::execution_failed(kTool, allowlist_refusal(window_label(w))));
    }
  }
  return answer;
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
    // The keys go to the window with the focus now, which the allowlist must name as well.
    if (const auto allowed = allowed_windows(input)) {
      if (auto refused = refused_window(*allowed, focused_window()))
        return tool_fail(ToolError::execution_failed(kTool, allowlist_refusal(*refused)));
    }
    auto driver = init_desktop_input();
    if (!driver) return tool_fail(driver.error());
    // The control took the focus: its window is where the keys must go, and nowhere else.
    auto destination = focused_destination();
    if (!destination) return tool_fail(destination.error());
    if (auto sent = deliver_text(t, *destination, "Failed to type text after focusing element: ", std::move(stop));
        !sent)
      return tool_fail(sent.error());
    value["method"] = "uia_focus_then_type";
  }
  if (value.is_object()) {
    value["typed_chars"] = text::char_count(t);
    value["ok"] = true;
  }
  return to_compact(value);
}

}  // namespace kelvarin::os_tool
