#pragma once
// The window a desktop action acts on, asked of the desktop with the action: its destination, never
// Kelvarin's own, and the words for an action that has none.
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace kelvarin::os_tool {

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

//! Where a pointer action lands, from its lookup: ` in window "Title" (process)`, ` on the bare
//! desktop`, or a note that the window there could not be read.
std::string landing_text(const WindowLookup& lookup);

}  // namespace kelvarin::os_tool
