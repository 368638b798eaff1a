#include "engine/tools/os_tool/action_summary.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "engine/tools/os_tool/action_inference.h"
#include "engine/tools/os_tool/allowlist.h"
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/desktop_input.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/routes.h"
#include "engine/tools/os_tool/uia_selector.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

// `text` whole, with every character that does not print as itself (text::write_out_unseen),
// backquotes and "---" (which open code and blocks in replies) written as escapes. A run of
// spaces shows as its count outside the quotes: in a page it would collapse or wrap out of sight,
// and a long one could push the rest off the line. `quote` also escapes backslash and quote and
// adds the quotes; an unquoted text (compact JSON) holds spaces only inside its own quoted
// strings, so the same form reads right there.
std::string readable(std::string_view text_in, bool quote) {
  const std::string valid = text::sanitize_utf8(text_in);
  const auto own = [quote](std::string_view rest, char32_t c, std::string& out) -> size_t {
    if (c == ' ' && rest.size() > 1 && rest[1] == ' ') {
      const size_t run = std::min(rest.find_first_not_of(' '), rest.size());
      out += fmt::format("\" + {} spaces + \"", run);
      return run;
    }
    const bool third_hyphen = c == '-' && out.size() >= 2 && out.ends_with("--");
    const char* spelt = c == '\n'            ? "\\n"
                        : c == '\r'          ? "\\r"
                        : c == '\t'          ? "\\t"
                        : c == '`'           ? "\\`"
                        : third_hyphen       ? "\\u{002D}"
                        : quote && c == '\\' ? "\\\\"
                        : quote && c == '"'  ? "\\\""
                                             : nullptr;
    if (!spelt) return 0;
    out += spelt;
    return 1;
  };
  std::string out = quote ? "\"" : "";
  out += text::write_out_unseen(valid, text::CodeForm::kFourDigits, own);
  if (quote) out += '"';
  return out;
}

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

std::string with_selector(std::string line, const Json& input, std::string_view joiner) {
  if (auto detail = selector_detail(input)) line += fmt::format("{}({})", joiner, *detail);
  return line;
}

std::string pointer_line(const Json& input, const std::string& action) {
  if (auto pos = coordinate_args(input)) return fmt::format("{} at ({}, {})", action, pos->first, pos->second);
  // A click without a position invokes the control its selector names (as the tool does).
  if (action == "click" && selector_test(input)) return with_selector("click", input, " ");
  return action + " (no position given)";
}

std::string keys_line(const Json& input, const std::string& action) {
  std::vector<std::string> keys;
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

std::string readable_quote(std::string_view text) { return readable(text, true); }

std::string readable_json(const Json& value) { return readable(to_compact(value), false); }

std::string readable_word(std::string_view t) {
  const bool plain = !t.empty() && t.size() <= 40 && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '+';
  });
  return plain ? std::string(t) : readable_quote(t);
}

ActsOn acts_on(const Json& raw_input) {
  const Json input = normalize_os_input(raw_input);
  const std::string action = infer_os_action(input);
  const bool position = coordinate_args(input).has_value();
  const bool selector = selector_test(input);
  if (action == "click" || action == "double_click" || action == "right_click") {
    if (position) return ActsOn::kWindowAtPoint;
    return action == "click" && selector ? ActsOn::kControl : ActsOn::kNoWindow;
  }
  if (action == "move_mouse") return position ? ActsOn::kWindowAtPoint : ActsOn::kNoWindow;
  if (action == "scroll") return ActsOn::kWindowUnderPointer;
  if (action == "type_text") return selector ? ActsOn::kControl : ActsOn::kFocusedWindow;
  if (action == "press_key" || action == "hotkey") return ActsOn::kFocusedWindow;
  if (action == "focus_element" || action == "invoke_element" || action == "focus") return ActsOn::kControl;
  return ActsOn::kNoWindow;
}

namespace {

WindowLookup ask_window(const std::vector<std::string>& args, std::string place) {
  WindowLookup out;
  out.place = std::move(place);
  auto answer = run_desktop_helper(args, "os_tool");
  const Json window = answer ? Json::parse(*answer, nullptr, false) : Json(Json::value_t::discarded);
  if (window.is_null()) return out;
  if (window.is_object() && window.contains("none") && window["none"].is_string()) {
    out.none = window["none"].get<std::string>();
    return out;
  }
  if (!window.is_object() || !window.contains("title") || !window["title"].is_string()) {
    out.unreadable = true;
    return out;
  }
  DesktopWindow w{window["title"].get<std::string>(), first_string_arg(window, {"process"}).value_or("")};
  if (window.contains("id") && window["id"].is_number_unsigned()) w.id = window["id"].get<uint64_t>();
  // A window of our own is never a destination, whatever the helper was asked.
  if (window.value("own", false)) {
    out.none = "kelvarin_focused";
    return out;
  }
  out.window = std::move(w);
  return out;
}

}  // namespace

WindowLookup focused_window() { return ask_window({"focused-window"}, "with the keyboard focus"); }

std::optional<WindowLookup> acting_window(const Json& raw_input) {
  const Json input = normalize_os_input(raw_input);
  switch (acts_on(input)) {
    case ActsOn::kNoWindow:
      return std::nullopt;
    case ActsOn::kWindowAtPoint: {
      const auto pos = coordinate_args(input);
      WindowLookup found = ask_window({"destination", "point", std::to_string(pos->first), std::to_string(pos->second)},
                                      fmt::format("at ({}, {})", pos->first, pos->second));
      // The pointer may rest over the bare desktop; nothing there receives a move.
      if (found.none == "bare_desktop" && infer_os_action(input) == "move_mouse") found.none.clear();
      return found;
    }
    case ActsOn::kWindowUnderPointer:
      return ask_window({"destination", "pointer"}, "under the pointer");
    case ActsOn::kFocusedWindow:
      return ask_window({"destination", "keys"}, "with the keyboard focus");
    case ActsOn::kControl:
      return focused_window();
  }
  return std::nullopt;
}

std::optional<std::string> destination_refusal(const WindowLookup& lookup) {
  constexpr const char* kFocusFirst = "focus the target window first.";
  if (lookup.unreadable)
    return fmt::format("The window {} could not be read, so nothing is sent; {}", lookup.place, kFocusFirst);
  if (lookup.none.empty()) return std::nullopt;
  if (lookup.none == "kelvarin_focused")
    return fmt::format(
        "The keys would go to Kelvarin's own window: it holds the keyboard focus and no other window was active "
        "before it. Kelvarin never acts on its own window; {}",
        kFocusFirst);
  if (lookup.none == "kelvarin_at_point")
    return fmt::format("The point {} lies on Kelvarin's own window, which no desktop action may touch; {}",
                       lookup.place.substr(lookup.place.find('(')), kFocusFirst);
  if (lookup.none == "no_focus")
    return fmt::format("No window holds the keyboard focus, so the keys would go nowhere; {}", kFocusFirst);
  if (lookup.none == "bare_desktop")
    return fmt::format("No window lies {}: there is nothing to act on there; {}", lookup.place, kFocusFirst);
  return fmt::format("No window could be found {} to receive the input; {}", lookup.place, kFocusFirst);
}

namespace {
constexpr std::string_view kRefusalHead = "The requested target '";
constexpr std::string_view kRefusalMiddle = "' does not match the current computer allowlist";
constexpr std::string_view kRefusalTail = ". Narrow the action or update the allowlist in Computer Control.";
}  // namespace

std::string allowlist_refusal(std::string_view target, std::string_view why) {
  // The operator reads what was refused: nothing in it may draw as something else.
  const auto shown = [](std::string_view t) { return text::write_out_unseen(t, text::CodeForm::kFourDigits); };
  return fmt::format("{}{}{}{}{}", kRefusalHead, shown(target), kRefusalMiddle, why.empty() ? "" : ": " + shown(why),
                     kRefusalTail);
}

bool is_allowlist_refusal(std::string_view details) {
  return details.size() >= kRefusalHead.size() + kRefusalMiddle.size() + kRefusalTail.size() &&
         text::starts_with(details, kRefusalHead) && text::contains(details, kRefusalMiddle) &&
         text::ends_with(details, kRefusalTail);
}

std::string window_label(const DesktopWindow& w) {
  return w.process.empty() ? w.title : fmt::format("{} ({})", w.title, w.process);
}

bool window_allowed(const std::vector<std::string>& allowlist, const DesktopWindow& w) {
  return matches_allowlist(allowlist, text::to_lower(w.title)) ||
         matches_allowlist(allowlist, text::to_lower(w.process));
}

std::optional<std::string> refused_window(const std::vector<std::string>& allowlist, const WindowLookup& lookup) {
  if (!lookup.window) return fmt::format("{} window {}", lookup.unreadable ? "unreadable" : "no", lookup.place);
  if (window_allowed(allowlist, *lookup.window)) return std::nullopt;
  return window_label(*lookup.window);
}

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

std::string landing_text(const WindowLookup& lookup) {
  if (lookup.unreadable) return " (the window there could not be read)";
  if (lookup.none == "kelvarin_focused" || lookup.none == "kelvarin_at_point") return " in Kelvarin's own window";
  if (!lookup.window) return " on the bare desktop";
  std::string line = " in window " + readable_quote(lookup.window->title);
  if (!lookup.window->process.empty()) line += " (" + readable_word(lookup.window->process) + ")";
  return line;
}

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
    if (!target && action == "find_files") target = primary_text_arg(input);
    if (!target) return action + " (nothing named)";
    // A path is shown with the file its links lead to: that is what would run or open.
    const AllowlistTarget named = allowlist_target(*target);
    std::string line = action + " " + readable_quote(*target);
    if (!named.leads_to.empty()) line += " (leads to " + readable_quote(named.leads_to) + ")";
    return line;
  }
  if (action == "wait") {
    const int64_t ms = std::clamp<int64_t>(
        integer_arg(input, {"milliseconds", "ms", "duration_ms", "duration"}).value_or(1000), 0, 30000);
    return fmt::format("wait {} ms", ms);
  }
  return action;
}

}  // namespace kelvarin::os_tool
