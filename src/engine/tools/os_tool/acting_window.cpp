/*
 * Works out which window a desktop action would reach and puts it into words, either as a refusal
 * or as a description of the landing place. An action is first classed by what it acts on; the
 * class chooses the question put to the desktop helper, and the helper's JSON answer becomes a
 * WindowLookup. A lookup holds a window, a reason code in none, the unreadable flag, or nothing at
 * all, and both text functions test these states in a fixed order.
 */
#include "engine/tools/os_tool/acting_window.h"

#include <vector>

#include <fmt/format.h>

#include "engine/tools/os_tool/action_inference.h"
#include "engine/tools/os_tool/action_quote.h"
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/routes.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/uia_selector.h"

namespace kelvarin::os_tool {

// Classifies from the arguments alone, without asking the desktop. An action name that matches no
// case counts as acting on no window.
ActsOn acts_on(const Json& raw_input) {
  const Json input = normalize_os_input(raw_input);
  const std::string action = infer_os_action(input);
  const bool position = coordinate_args(input).has_value();
  const bool selector = selector_test(input);
  if (action == "click" || action == "double_click" || action == "right_click") {
    // A position outranks a selector, so a click with both is judged by its point. Only a plain
    // click can go by selector; a double or right click without a position has no window.
    if (position) return ActsOn::kWindowAtPoint;
    return action == "click" && selector ? ActsOn::kControl : ActsOn::kNoWindow;
  }
  if (action == "move_mouse") return position ? ActsOn::kWindowAtPoint : ActsOn::kNoWindow;
  if (action == "scroll") return ActsOn::kWindowUnderPointer;
  // With a selector the text goes to a named control; without one it goes wherever the keyboard
  // focus is.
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
  // Parsing with exceptions off gives a discarded value for bad JSON, and a failed helper run is
  // given the same value. It is neither null nor an object, so both cases end up as unreadable
  // below.
  const Json window = answer ? Json::parse(*answer, nullptr, false) : Json(Json::value_t::discarded);
  // A JSON null is a valid answer meaning no window and no reason; the lookup stays empty and
  // destination_refusal lets it pass.
  if (window.is_null()) return out;
  if (window.is_object() && window.contains("none") && window["none"].is_string()) {
    out.none = window["none"].get<std::string>();
    return out;
  }
  // The title is the one required member. Process and id are optional, so a window without them is
  // still accepted.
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

// Asks for the focused window itself, while keyboard actions in acting_window ask the helper for
// the destination of keys.
WindowLookup focused_window() { return ask_window({"focused-window"}, "with the keyboard focus"); }

// An empty optional means the action has no window to look up, which differs from a lookup that
// ran and found none.
std::optional<WindowLookup> acting_window(const Json& raw_input) {
  const Json input = normalize_os_input(raw_input);
  switch (acts_on(input)) {
    case ActsOn::kNoWindow:
      return std::nullopt;
    case ActsOn::kWindowAtPoint: {
      // Dereferenced below without a test: acts_on answers kWindowAtPoint only when the same
      // arguments hold coordinates.
      const auto pos = coordinate_args(input);
      // The place text is also read back later: destination_refusal recognises a point by the
      // leading "at ".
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
  // Has to come before the test for an empty reason, because an unreadable lookup carries no
  // reason and would otherwise pass as acceptable.
  if (lookup.unreadable)
    return fmt::format("The window {} could not be read, so nothing is sent; {}", lookup.place, kFocusFirst);
  // No reason means no objection: this covers a window that was found, a null answer and a mouse
  // move over the bare desktop.
  if (lookup.none.empty()) return std::nullopt;
  if (lookup.none == "kelvarin_focused")
    return fmt::format(
        "The keys would go to Kelvarin's own window: it holds the keyboard focus and no other window was active "
        "before it. Kelvarin never acts on its own window; {}",
        kFocusFirst);
  if (lookup.none == "kelvarin_at_point") {
    // A scroll goes where the pointer is: its place names no point.
    if (!lookup.place.starts_with("at "))
      return "The pointer lies on Kelvarin's own window, which no desktop action may touch; move it over the target "
             "window first.";
    // Dropping the first three characters turns "at (10, 20)" into "(10, 20)", which fits after
    // "The point".
    return fmt::format("The point {} lies on Kelvarin's own window, which no desktop action may touch; {}",
                       lookup.place.substr(3), kFocusFirst);
  }
  if (lookup.none == "no_focus")
    return fmt::format("No window holds the keyboard focus, so the keys would go nowhere; {}", kFocusFirst);
  if (lookup.none == "bare_desktop")
    return fmt::format("No window lies {}: there is nothing to act on there; {}", lookup.place, kFocusFirst);
  // Catches reason codes not named above, so a new code from the helper still leads to a refusal.
  return fmt::format("No window could be found {} to receive the input; {}", lookup.place, kFocusFirst);
}

// Each result starts with a space, ready to be appended to a sentence about the action. The window
// is dereferenced only after the states without one have returned.
std::string landing_text(const WindowLookup& lookup) {
  if (lookup.unreadable) return " (the window there could not be read)";
  if (lookup.none == "kelvarin_focused" || lookup.none == "kelvarin_at_point") return " in Kelvarin's own window";
  if (!lookup.window) return " on the bare desktop";
  std::string line = " in window " + readable_quote(lookup.window->title);
  // The process name is added only when known, so an empty one leaves no bare brackets.
  if (!lookup.window->process.empty()) line += " (" + readable_word(lookup.window->process) + ")";
  return line;
}

}  // namespace kelvarin::os_tool
