#pragma once
// The X display and the window manager's view of it (EWMH): the active window and the managed
// top-level windows with their titles and owning processes.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvarin::desktop {

struct TopWindow {
  Window id = 0;
  std::string title;  //!< _NET_WM_NAME, else WM_NAME; at most 1023 characters
  int pid = 0;        //!< _NET_WM_PID, 0 when unknown
  std::string type;   //!< _NET_WM_WINDOW_TYPE without its prefix, lower case ("normal", "dock", ...); may be empty
};

class XDisplay {
 public:
  //! Opens $DISPLAY; check ok() before use.
  XDisplay();
  //! One connection for the reads of a whole command, opened on first use.
  static const XDisplay& shared();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* get() const { return display_; }
  //! Why the display could not be opened.
  std::string open_error() const;

  //! The window the window manager reports as active, if any.
  std::optional<TopWindow> active_window() const;
  //! The managed top-level windows, in the window manager's order.
  std::vector<TopWindow> client_windows() const;
  //! The managed window on top at the point (x, y) of the screen, its frame included; none over
  //! the bare desktop.
  std::optional<TopWindow> window_at(int x, int y) const;
  //! The managed window that holds the keyboard focus, where typed keys go; none when the focus
  //! is on no managed window.
  std::optional<TopWindow> focused_window() const;
  //! The viewable managed windows from the bottom of the stack to its top.
  std::vector<TopWindow> stacking() const;
  //! True when (x, y) lies on the window or its frame.
  bool contains(const TopWindow& w, int x, int y) const;
  //! True when the window, with or without its frame, lies at (left, top) with that size, give or
  //! take `slack` pixels on every edge.
  bool lies_at(const TopWindow& w, int left, int top, int width, int height, int slack) const;
  //! An override-redirect window (a popup, a menu, a tooltip) shown on top at (x, y): no window
  //! manager knows it, so `window_at` passes over it, yet it takes the pointer there.
  std::optional<TopWindow> popup_at(int x, int y) const;
  //! What holds an active grab of the keyboard or the pointer, found by trying a grab of our own
  //! (let go at once): "keyboard", "pointer", or nothing. While one stands, input goes to the
  //! grabbing client (an open menu, the window manager's switcher), not to the focused window.
  std::optional<std::string> grabbed(bool keyboard, bool pointer) const;
  //! Asks the window manager to activate (raise and focus) the window, as a pager or task bar does.
  void activate(const TopWindow& w) const;
  //! Where the pointer is on the screen.
  std::optional<std::pair<int, int>> pointer() const;
  //! A STRING property of the root window, if set.
  std::optional<std::string> root_string(const char* name) const;

 private:
  TopWindow describe(Window w) const;
  Display* display_ = nullptr;
};

}  // namespace kelvarin::desktop
