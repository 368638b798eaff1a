#pragma once
// The readable line of a desktop action that the user is asked to approve: the action the tool will
// take and its input (text, keys, position, program, path, address), read the way the tool reads it.
// Free text is quoted whole with its invisible characters and runs of spaces written out, so the
// line holds no markup and nothing the user cannot see; approval binds to exactly this line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace kelvarin::os_tool {

//! `text` in double quotes, never cut: backslash, quote, backquote, a third hyphen in a row and
//! control, invisible or non-ASCII space characters written as escapes, and a run of two or more
//! spaces written as its count between closed and reopened quotes: `"a" + 250 spaces + "b"`.
std::string readable_quote(std::string_view text);
//! Compact JSON text with the same escapes and runs, for an input no rule reads.
std::string readable_json(const Json& value);
//! A plain word (letters, digits, "_", "-", ".", "+", at most 40) as it is; anything else quoted.
std::string readable_word(std::string_view text);
//! How an os_tool call finds the window it acts on, read as the tool reads it.
enum class ActsOn {
  kNoWindow,            //!< reads, waits, or names its own target (a program, a file, an address)
  kFocusedWindow,       //!< keys and typed text without a control: wherever the keyboard focus is
  kWindowAtPoint,       //!< a click or a move at a position
  kWindowUnderPointer,  //!< a scroll: wherever the pointer is now
  kControl,             //!< a control found by its selector: in the named program, else the focused window
};
ActsOn acts_on(const Json& input);

//! A window on the desktop as the helper reports it.
struct DesktopWindow {
  std::string title;
  std::string process;
  uint64_t id = 0;  //!< the X window; 0 when not known
};
//! What asking the desktop for a window gave: the window, none there, or no answer.
struct WindowLookup {
  std::optional<DesktopWindow> window;
  bool unreadable = false;
  std::string place;  //!< where it was looked for, e.g. "at (200, 150)", "with the keyboard focus"
  //! Why an input action has no window to go to ("kelvarin_focused", "kelvarin_at_point",
  //! "no_focus", "bare_desktop", "no_pointer"); empty when it has one or was not asked.
  std::string none;
};
//! The window with the keyboard focus, asked of the desktop now.
WindowLookup focused_window();
//! The window a call acts on by `acts_on`, asked of the desktop now; nothing for a call that acts
//! on no window. Keys and pointer input have a destination that is never Kelvarin's own window:
//! keys go to the focused window, or while Kelvarin holds the focus, to the window the user came
//! from (on top beneath Kelvarin's); pointer input to the window on top at the point that is not
//! Kelvarin's. A control's window is the focused one.
std::optional<WindowLookup> acting_window(const Json& input);
//! The refusal of an input action that has no destination, in words; nothing when it has one.
std::optional<std::string> destination_refusal(const WindowLookup& lookup);

//! The refusal of a target (a program, a window) the computer allowlist does not name, with why
//! when there is more to say (the program it would run, the programs the entries mean).
std::string allowlist_refusal(std::string_view target, std::string_view why = {});
//! True when a tool error's details are that refusal (the tool's own, for a control found only in
//! windows the allowlist leaves out).
bool is_allowlist_refusal(std::string_view details);
//! How a window is named in a refusal: `Title (process)`, or the title alone.
std::string window_label(const DesktopWindow& window);
//! True when some entry is contained, case folded, in the window's title or its program.
bool window_allowed(const std::vector<std::string>& allowlist, const DesktopWindow& window);
//! What the allowlist refuses in a lookup: the window's label, or why there is none; nothing
//! when the window is allowed.
std::optional<std::string> refused_window(const std::vector<std::string>& allowlist, const WindowLookup& lookup);

//! The input member through which the supervision gate hands its allowlist to a control search:
//! the control is then taken only from a window the list names.
inline constexpr const char* kAllowedWindowsKey = "allowed_windows";
//! The input member through which the gate hands an input action its destination window:
//! {"id", "kind" ("keys", "point" or "pointer"), "x", "y"}.
inline constexpr const char* kDestinationKey = "destination_window";
//! That member for a call and its looked-up destination; null when it has none.
Json destination_member(const Json& input, const WindowLookup& lookup);
//! `input` as the tool should run it: the allowed-windows and destination members the caller
//! wrote are dropped, and the gate's own are set (`destination` null: none).
Json with_gate_members(const Json& input, const std::optional<std::vector<std::string>>& allowlist,
                       const Json& destination = nullptr);
inline Json with_allowed_windows(const Json& input, const std::optional<std::vector<std::string>>& allowlist) {
  return with_gate_members(input, allowlist);
}

//! Where a pointer action lands, from its lookup: ` in window "Title" (process)`, ` on the bare
//! desktop`, or a note that the window there could not be read.
std::string landing_text(const WindowLookup& lookup);
//! What an os_tool call will do, e.g. `type_text "ls\n"`, `click at (1200, 20)`, `launch "gedit"`.
std::string describe_os_action(const Json& input);

}  // namespace kelvarin::os_tool
