/*
 * Turns a call into an action name by running its lower-cased request text through an ordered
 * chain of tests, where the first match wins. request_text chooses the argument that supplies the
 * text; infer_os_action then tests it for whole names, opening words or words anywhere in it. The
 * order carries meaning: narrow phrases stand ahead of broader ones that would also take them, so
 * moving or adding a test can change what later requests become.
 */
#include "engine/tools/os_tool/action_inference.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "engine/tools/tool_error.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

using Words = std::initializer_list<std::string_view>;

// The words in a list must be lower case, because the text they are compared with has been
// lowered.
bool is_any(const std::string& t, Words words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return t == w; });
}
// A prefix written with a closing space asks for a whole word: "type " takes "type hello" but not
// "typewriter".
bool begins_any(const std::string& t, Words words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text::starts_with(t, w); });
}
// Finds a word inside a longer one too, so "file" also matches "files".
bool has_any(const std::string& t, Words words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text::contains(t, w); });
}

// An explicit action, command or mode is taken ahead of free text, so words in `input` cannot
// change an action the call names.
std::string request_text(const Json& input) {
  if (auto a = first_string_arg(input, {"action", "command", "mode"})) return *a;
  if (input.is_object()) {
    auto it = input.find("input");
    if (it != input.end() && it->is_string() && !text::is_blank(it->get_ref<const std::string&>())) {
      return text::trim(it->get_ref<const std::string&>());
    }
  }
  return primary_text_arg(input);
}

}  // namespace

std::string infer_os_action(const Json& input) {
  const std::string t = text::to_lower(text::trim(request_text(input)));
  if (t.empty()) return "get_state";

  if (is_any(t, {"state", "status", "observe", "inspect", "snapshot", "get_state"}) ||
      has_any(t, {"current state", "observe desktop", "screen state"}))
    return "get_state";
  if (is_any(t, {"list", "windows", "list_windows"}) || (text::contains(t, "list") && text::contains(t, "window")))
    return "list_windows";
  if (is_any(t,
             {"uia", "ui_tree", "accessibility", "focused_element", "accessibility_tree", "inspect_accessibility"}) ||
      has_any(t, {"accessibility tree", "ui automation", "automation tree", "focused element", "focused control",
                  "inspect accessibility", "inspect ui"}))
    return "inspect_accessibility";
  // "what is running" counts only together with a word for the machine: "what is running on this
  // pc" gives list_processes, while the bare phrase falls through to get_state.
  if (is_any(t, {"tasks", "processes", "list_processes", "background_tasks", "background processes"}) ||
      (has_any(t, {"background", "running"}) && has_any(t, {"task", "process"})) ||
      has_any(t, {"what's running", "whats running"}) ||
      (has_any(t, {"currently running", "what is running", "what is currently running"}) &&
       has_any(t, {"computer", "pc", "machine", "system"})))
    return "list_processes";
  if (is_any(t, {"find_files", "locate_file", "search_files"}) ||
      (text::contains(t, "find") && has_any(t, {"file", "path"})) ||
      (text::contains(t, "locate") && text::contains(t, "file")) ||
      (text::contains(t, "search") && text::contains(t, "file")))
    return "find_files";
  // Comes after the find_files test, so "find the file to read" is a search and not a read.
  if (is_any(t, {"read", "read_file", "show_file"}) ||
      (has_any(t, {"read", "show"}) && has_any(t, {"file", ".txt", ".md", ".json"})))
    return "read_file";
  // Must stay ahead of open_url, whose "open " prefix would otherwise take "open notes document".
  if (is_any(t, {"open_file", "open path", "open document"}) ||
      (text::contains(t, "open") && has_any(t, {"file", "document", "path"})))
    return "open_file";
  if (is_any(t, {"browser", "tab_state", "browser_state"}) ||
      (text::contains(t, "browser") && has_any(t, {"state", "open", "which"})) ||
      has_any(t, {"current tab", "current page"}))
    return "browser_state";
  // Must precede the focus test, whose "focus " prefix would also take "focus element ok".
  if (is_any(t, {"focus_element", "focus control"}) || begins_any(t, {"focus element ", "focus control "}))
    return "focus_element";
  if (is_any(t, {"focus", "activate", "activate_window"}) || begins_any(t, {"focus ", "activate "})) return "focus";
  if (is_any(t, {"screenshot", "capture", "capture_screen", "screen_capture"}) ||
      has_any(t, {"take screenshot", "take a screenshot", "screeshot", "screen shot", "capture screen"}))
    return "screenshot";
  if (is_any(t, {"double_click"}) || begins_any(t, {"double click"})) return "double_click";
  if (is_any(t, {"right_click"}) || begins_any(t, {"right click"})) return "right_click";
  // Stands before click and press_key because its prefixes are longer forms of theirs: "press
  // button ok" is invoke_element, "press enter" is press_key.
  if (is_any(t, {"invoke_element", "invoke"}) ||
      begins_any(t, {"invoke ", "click element ", "press button ", "toggle ", "expand ", "collapse "}))
    return "invoke_element";
  if (is_any(t, {"click", "left_click", "tap"}) || begins_any(t, {"click ", "tap "})) return "click";
  if (is_any(t, {"move_mouse", "move pointer"}) || begins_any(t, {"move mouse", "move cursor"})) return "move_mouse";
  if (is_any(t, {"type_text", "enter_text", "input_text", "type"}) ||
      begins_any(t, {"type ", "enter text ", "input text "}))
    return "type_text";
  if (is_any(t, {"press_key", "key_press", "keypress"}) || begins_any(t, {"press "})) return "press_key";
  if (is_any(t, {"hotkey", "shortcut", "combo", "key_combo"}) || begins_any(t, {"hotkey ", "shortcut ", "combo "}))
    return "hotkey";
  if (is_any(t, {"scroll", "scroll_down", "scroll_up"}) || begins_any(t, {"scroll "})) return "scroll";
  // Known program words separate a launch from an address: "open chrome" stops here, "open
  // example.com" goes on to open_url.
  if (is_any(t, {"launch", "open_app", "start_app"}) || begins_any(t, {"launch ", "open app ", "start app "}) ||
      (has_any(t, {"open ", "start "}) &&
       has_any(t, {"pc", "computer", "discord", "chrome", "spotify", "vscode", "visual studio code", "explorer"})))
    return "launch";
  if (is_any(t, {"open_url", "browse", "navigate"}) ||
      begins_any(t, {"open ", "browse ", "navigate ", "http://", "https://"}))
    return "open_url";
  if (is_any(t, {"wait", "sleep", "pause"}) || begins_any(t, {"wait ", "sleep ", "pause "})) return "wait";
  return "get_state";
}

}  // namespace kelvarin::os_tool
