/*
 * Queues pointer and key steps as JSON operations and has the desktop helper carry them out in one
 * run. A caller takes a driver from init_desktop_input, plans steps in order, and nothing reaches
 * the desktop until send. Each step has a failure text at the same index, which send puts before
 * the helper's error for that step. send leaves the queue as it is, so a second call on the same
 * driver sends the same steps again. The parsing functions are separate from the driver and turn a
 * call's arguments into tokens and tokens into keys.
 */
#include "engine/tools/os_tool/desktop_input.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "engine/tools/os_tool/action_quote.h"
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/phrase.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

constexpr const char* kTool = "os_tool";

// A vk of 0 marks a character key, so Ctrl becomes {"vk": 17} and the letter a becomes {"char":
// "a"}.
Json key_json(const DesktopKey& key) {
  if (key.vk != 0) return Json{{"vk", key.vk}};
  return Json{{"char", key.character}};
}

// Cuts at spaces, plus signs and commas and drops empty pieces, so "ctrl + shift, s" gives "ctrl",
// "shift" and "s". A plus or comma key cannot be written in such a string; it has to come as an
// element of the "keys" array, which is not split.
std::vector<std::string> split_tokens(std::string_view s) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    std::string t = text::trim(piece);
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (char c : s) {
    if (c == ' ' || c == '+' || c == ',') {
      flush();
    } else {
      piece += c;
    }
  }
  // The last token has no separator after it, so it is stored here.
  flush();
  return out;
}

}  // namespace

// Tries the names first, then the function keys, then a single character; a longer unknown word
// gives nothing. The token is lower-cased, so "A" and "a" are the same key and Shift needs a token
// of its own.
std::optional<DesktopKey> parse_key_token(const std::string& token) {
  const std::string t = text::to_lower(text::trim(token));
  struct Named {
    std::initializer_list<std::string_view> names;
    uint16_t vk;
  };
  static const Named table[] = {
      {{"ctrl", "control"}, 0x11},
      {{"alt", "option"}, 0x12},
      {{"shift"}, 0x10},
      {{"win", "cmd", "meta", "super", "windows", "command"}, 0x5B},
      {{"enter", "return"}, 0x0D},
      {{"tab"}, 0x09},
      {{"esc", "escape"}, 0x1B},
      {{"backspace"}, 0x08},
      {{"del", "delete"}, 0x2E},
      {{"space"}, 0x20},
      {{"up"}, 0x26},
      {{"down"}, 0x28},
      {{"left"}, 0x25},
      {{"right"}, 0x27},
      {{"home"}, 0x24},
      {{"end"}, 0x23},
      {{"pageup", "page_up"}, 0x21},
      {{"pagedown", "page_down"}, 0x22},
  };
  for (const auto& row : table) {
    for (auto name : row.names) {
      if (t == name) return DesktopKey{row.vk, {}};
    }
  }
  // Accepts f1 to f12: "f5" gives 0x70 + 5 - 1 = 0x74. A leading zero or sign is turned away
  // before parsing, so "f05" and "f+5" are no keys, and a lone "f" is too short and stays a
  // character key.
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f') {
    const std::string digits = t.substr(1);
    const auto n = digits[0] == '0' || digits[0] == '+' || digits[0] == '-' ? std::nullopt : text::parse_i64(digits);
    if (n && *n >= 1 && *n <= 12) return DesktopKey{static_cast<uint16_t>(0x70 + *n - 1), {}};
  }
  // Counts characters and not bytes, so a letter such as "é", two bytes in UTF-8, is still one
  // key.
  if (!t.empty() && text::char_count(t) == 1) return DesktopKey{0, t};
  return std::nullopt;
}

std::vector<std::string> key_list_arg(const Json& input) {
  if (!input.is_object()) return {};
  if (auto it = input.find("keys"); it != input.end() && it->is_array()) {
    std::vector<std::string> tokens;
    for (const auto& el : *it) {
      if (!el.is_string()) continue;
      std::string t = text::trim(el.get_ref<const std::string&>());
      if (!t.empty()) tokens.push_back(std::move(t));
    }
    // An array without a usable string does not end the search; the other members are tried next.
    if (!tokens.empty()) return tokens;
  }
  // A string here is split, while an array element stays whole: "ctrl+c" gives two tokens here but
  // one inside "keys".
  if (auto k = first_string_arg(input, {"key", "shortcut", "combo"})) return split_tokens(*k);
  auto it = input.find("input");
  if (it == input.end() || !it->is_string()) return {};
  const std::string t = text::trim(it->get_ref<const std::string&>());
  if (t.empty()) return {};
  LoweredText lowered(t);
  // Each prefix ends in a space, so "pressure" does not match "press ". Request text without one
  // of these prefixes gives no tokens, even if it reads "ctrl+c".
  for (std::string_view prefix : {"press ", "hotkey ", "shortcut ", "key combo ", "combo "}) {
    if (text::starts_with(lowered.lower(), prefix)) return split_tokens(lowered.from(prefix.size()));
  }
  return {};
}

// The two lists must grow together, because send looks up the failure text by the operation's
// index.
void DesktopInput::add(Json op, std::string failure) {
  ops_.push_back(std::move(op));
  failures_.push_back(std::move(failure));
}

void DesktopInput::move_pointer(int32_t x, int32_t y, std::string failure) {
  add(Json{{"op", "move"}, {"x", x}, {"y", y}}, std::move(failure));
}
void DesktopInput::click_button(MouseButton button, std::string failure) {
  add(Json{{"op", "click"}, {"button", button == MouseButton::Right ? "right" : "left"}}, std::move(failure));
}
void DesktopInput::press_key(const DesktopKey& key, std::string failure) {
  add(Json{{"op", "key_down"}, {"key", key_json(key)}}, std::move(failure));
}
void DesktopInput::release_key(const DesktopKey& key, std::string failure) {
  add(Json{{"op", "key_up"}, {"key", key_json(key)}}, std::move(failure));
}
void DesktopInput::click_key(const DesktopKey& key, std::string failure) {
  add(Json{{"op", "key_click"}, {"key", key_json(key)}}, std::move(failure));
}
void DesktopInput::enter_text(const std::string& t, std::string failure) {
  add(Json{{"op", "text"}, {"text", t}}, std::move(failure));
}
void DesktopInput::scroll(int32_t amount, ScrollAxis axis, std::string failure) {
  add(Json{{"op", "scroll"}, {"amount", amount}, {"axis", axis == ScrollAxis::Horizontal ? "horizontal" : "vertical"}},
      std::move(failure));
}

// An empty plan succeeds without starting the helper. Otherwise the report is read in a fixed
// order: success, failed destination check, failed initialization, failed step, and last an answer
// that fits none of these.
ToolResult<void> DesktopInput::send(std::stop_token stop, const Json& destination, DeliveryCheck* check) {
  if (ops_.empty()) return {};
  // Without a destination the helper gets the bare array of operations; with one it gets an object
  // holding both.
  const Json request = destination.is_null() ? ops_ : Json{{"ops", ops_}, {"destination", destination}};
  auto out = run_desktop_helper({"input"}, kTool, std::move(stop), to_compact(request));
  if (!out) return tool_fail(out.error());
  // Parsing does not throw here: malformed text gives a discarded value, which is no object and so
  // ends at the last return.
  const Json report = Json::parse(*out, nullptr, false);
  if (report.is_object() && report.value("ok", false)) return {};
  if (report.is_object() && report.contains("check") && report["check"].is_string()) {
    DeliveryCheck found{report["check"].get<std::string>(), {}};
    if (const Json& w = report["window"]; w.is_object()) {
      found.receiver = readable_quote(first_string_arg(w, {"title"}).value_or(""));
      if (auto process = first_string_arg(w, {"process"})) found.receiver += " (" + *process + ")";
      found.own = w.value("own", false);
      if (found.own) found.receiver = "Kelvarin's own window " + found.receiver;
    }
    // A missing or negative count is passed over and leaves typed at 0.
    if (report.contains("typed") && report["typed"].is_number_unsigned()) found.typed = report["typed"].get<size_t>();
    found.grab = report.value("grab", std::string());
    // The caller may pass no check; the kind still reaches it as the details of the error.
    if (check) *check = found;
    return tool_fail(ToolError::execution_failed(kTool, found.kind));
  }
  if (report.is_object() && report.contains("init_error")) {
    return tool_fail(ToolError::execution_failed(
        kTool, "Failed to initialize native desktop input: " + report["init_error"].get<std::string>()));
  }
  if (report.is_object() && report.contains("step") && report["step"].is_number_unsigned()) {
    const size_t step = report["step"].get<size_t>();
    const std::string error = report.value("error", std::string("unknown input failure"));
    // The step number comes from the helper, so it is compared with the plan's size before it is
    // used as an index.
    if (step < failures_.size()) return tool_fail(ToolError::execution_failed(kTool, failures_[step] + error));
  }
  return tool_fail(ToolError::execution_failed(kTool, "unreadable answer from the desktop helper: " + *out));
}

// Looks only for the helper and a non-empty DISPLAY; whether the display answers shows when send
// runs.
ToolResult<DesktopInput> init_desktop_input() {
  if (!desktop_helper_path()) {
    return tool_fail(ToolError::execution_failed(
        kTool, "Failed to initialize native desktop input: desktop helper 'kelvarin-desktop' not found"));
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    return tool_fail(ToolError::execution_failed(
        kTool, "Failed to initialize native desktop input: no X display (DISPLAY is not set)"));
  }
  return DesktopInput{};
}

}  // namespace kelvarin::os_tool
