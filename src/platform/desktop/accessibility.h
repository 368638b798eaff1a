#pragma once
// Accessible elements through AT-SPI, shaped as the desktop scripts saw UI Automation elements:
// a desktop root whose children are the top-level windows, a preorder descendant search, and the
// elements' JSON, read in one batch.
#include <optional>
#include <vector>

#include "platform/desktop/element.h"
#include "platform/desktop/x11_display.h"
#include "support/json.h"

namespace kelvarin::desktop {

//! Connects to the accessibility bus (once per process); false when there is none, and then
//! every element lookup finds nothing.
bool start_accessibility();
//! The desktop root: the registry's desktop object.
Element desktop_root();
//! The top-level windows of every application, in the registry's order.
std::vector<Element> top_level_windows();
//! The accessible window of the window manager's active window (matched by process and title).
Element active_window_element();
//! The same for an active window already read from the window manager (none: there is no
//! active window); `display_ok` false when there was no window manager to ask.
Element active_window_element(bool display_ok, const std::optional<TopWindow>& active);
//! The first `cap` descendants of `root` in preorder (the root itself excluded).
std::vector<Element> descendants(const Element& root, size_t cap);
//! The element with the keyboard focus inside `root`, or none.
Element focused_in(const Element& root);
//! The focused element of the desktop: inside the active window, else any window.
Element focused_element();
//! The same when the active window's element is known already.
Element focused_element(const Element& active);
//! The UiaElement JSON of an element, or null.
Json element_json(const Element& e);
//! The UiaElement JSON of each element, in order. Every question goes out before the first
//! answer is awaited, so the applications answer back to back instead of one round trip each.
std::vector<Json> elements_json(const std::vector<Element>& elements);

}  // namespace kelvarin::desktop
