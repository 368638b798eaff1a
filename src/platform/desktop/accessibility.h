#pragma once
// Accessible elements through AT-SPI, shaped as the desktop scripts saw UI Automation elements:
// a desktop root whose children are the top-level windows, a preorder descendant search, and the
// element's name, id, class, control type, process, enabled and focus states and rectangle.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/x11_display.h"
#include "support/json.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace kelvarin::desktop {

// Each property is one D-Bus call: an element reads its name, id, class, role and process once
// and keeps them (copies share them); states are read afresh every time, since actions change
// them. elements_json asks for the properties of many elements at once.
class Element {
 public:
  Element() = default;
  //! Takes over one reference of `acc` (may be null).
  explicit Element(AtspiAccessible* acc) : acc_(acc) {}
  Element(const Element& other);
  Element& operator=(const Element& other);
  Element(Element&& other) noexcept : acc_(other.acc_), cache_(std::move(other.cache_)) { other.acc_ = nullptr; }
  Element& operator=(Element&& other) noexcept;
  ~Element();

  explicit operator bool() const { return acc_ != nullptr; }
  AtspiAccessible* get() const { return acc_; }

  std::optional<std::string> name() const;
  std::optional<std::string> automation_id() const;
  std::optional<std::string> class_name() const;
  //! UI Automation's programmatic name of the matching control type, e.g. "ControlType.Button".
  std::optional<std::string> control_type() const;
  std::optional<int> process_id() const;
  std::optional<bool> is_enabled() const;
  std::optional<bool> has_keyboard_focus() const;
  //! The state set holds `state` (an AtspiStateType); nothing when it cannot be read.
  std::optional<bool> has_state(int state) const;
  //! Both states from one read of the state set.
  std::pair<std::optional<bool>, std::optional<bool>> enabled_and_focused() const;
  //! Bus name and object path: what a window handle was to UI Automation.
  std::string identity() const;
  int role() const;
  std::vector<std::string> action_names() const;
  Element parent() const;
  int index_in_parent() const;

 private:
  struct Cache;
  Cache& cache() const;
  friend std::vector<Json> elements_json(const std::vector<Element>& elements);
  AtspiAccessible* acc_ = nullptr;
  mutable std::shared_ptr<Cache> cache_;
};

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
