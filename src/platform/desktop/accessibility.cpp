/*
 * Finds accessible elements over AT-SPI: the top-level windows, the active one, the element with
 * the keyboard focus, and the descendants of a given element. Window lookups begin at the desktop
 * root, so a failed bus start leaves them empty instead of raising an error. Subtree searches ask
 * the collection interface first, in one call, and go child by child only when it gives no answer.
 */
#include "platform/desktop/accessibility.h"

#include <atspi/atspi.h>

#include <utility>

#include "platform/desktop/g_error_guard.h"
#include "platform/desktop/x11_display.h"

namespace kelvarin::desktop {

namespace {

// Everything matches this rule: the collection then lists a subtree in preorder.
AtspiMatchRule* match_rule(std::initializer_list<AtspiStateType> states) {
  // An empty list sets no condition, as `descendants` needs; the list from `focused_in` leaves
  // only elements in the focused state.
  GArray* state_array = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  for (auto s : states) g_array_append_val(state_array, s);
  AtspiStateSet* set = atspi_state_set_new(state_array);
  g_array_free(state_array, TRUE);
  AtspiMatchRule* rule =
      atspi_match_rule_new(set, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                           ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
  g_object_unref(set);
  return rule;
}

// Preorder through the collection interface: one call for the whole subtree.
std::optional<std::vector<Element>> collection_matches(const Element& root, AtspiMatchRule* rule, size_t cap) {
  // nullopt means the collection gave no answer, so callers walk the tree instead; an empty vector
  // is an answer: nothing matched.
  AtspiCollection* coll = atspi_accessible_get_collection_iface(root.get());
  if (!coll) return std::nullopt;
  GErrorGuard err;
  // The library reads a count of 0 as no limit, so `cap` must be at least 1 here: `descendants`
  // returns early on 0.
  GArray* found = atspi_collection_get_matches(coll, rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                               static_cast<gint>(cap), TRUE, err.out());
  g_object_unref(coll);
  if (err.failed() || !found) {
    if (found) g_array_free(found, TRUE);
    return std::nullopt;
  }
  std::vector<Element> out;
  for (guint i = 0; i < found->len; ++i) {
    AtspiAccessible* acc = g_array_index(found, AtspiAccessible*, i);
    // Each Element takes over the reference that came in the array; one past the cap gets no owner
    // and is released here.
    if (out.size() < cap) {
      out.emplace_back(acc);
    } else if (acc) {
      g_object_unref(acc);
    }
  }
  g_array_free(found, TRUE);
  return out;
}

// A failed count gives an empty list and a failed child is skipped, so the result can be shorter
// than the count.
std::vector<Element> children(const Element& e) {
  std::vector<Element> out;
  GErrorGuard err;
  const gint n = atspi_accessible_get_child_count(e.get(), err.out());
  if (err.failed()) return out;
  for (gint i = 0; i < n; ++i) {
    GErrorGuard child_err;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(e.get(), i, child_err.out());
    if (child && !child_err.failed()) {
      out.emplace_back(child);
    } else if (child) {
      g_object_unref(child);
    }
  }
  return out;
}

// `out` is shared by the whole recursion, so `cap` bounds the total. With cap 3 and children A
// (holding A1, A2) and B, it collects A, A1, A2 and stops at B.
void walk(const Element& e, size_t cap, std::vector<Element>& out) {
  for (auto& child : children(e)) {
    if (out.size() >= cap) return;
    out.push_back(child);
    walk(child, cap, out);
  }
}

}  // namespace

Element desktop_root() {
  // Must come first: the library aborts when it is called after a failed start.
  if (!start_accessibility()) return {};
  return Element(atspi_get_desktop(0));
}

std::vector<Element> top_level_windows() {
  std::vector<Element> out;
  Element root = desktop_root();
  if (!root) return out;
  for (auto& app : children(root)) {
    for (auto& window : children(app)) out.push_back(std::move(window));
  }
  return out;
}

Element active_window_element() {
  const XDisplay& display = XDisplay::shared();
  return active_window_element(display.ok(), display.ok() ? display.active_window() : std::nullopt);
}

Element active_window_element(bool display_ok, const std::optional<TopWindow>& active) {
  // The window manager says nothing is active, so the toolkits' own states are not consulted.
  if (display_ok && !active) return {};
  const auto windows = top_level_windows();
  if (display_ok) {
    const Element* by_pid = nullptr;
    for (const auto& w : windows) {
      // A pid of 0 identifies no process, so every window is skipped and the result is empty.
      if (active->pid == 0 || w.process_id() != active->pid) continue;
      if (w.has_state(ATSPI_STATE_ACTIVE).value_or(false)) return w;
      if (w.name() == active->title) return w;
      // Weakest match, kept only until a later window of the process proves active or has the
      // title.
      if (!by_pid && w.has_state(ATSPI_STATE_SHOWING).value_or(false)) by_pid = &w;
    }
    return by_pid ? *by_pid : Element();
  }
  // Without a window manager to ask, the toolkits' own "active" state decides.
  for (const auto& w : windows) {
    if (w.has_state(ATSPI_STATE_ACTIVE).value_or(false)) return w;
  }
  return {};
}

std::vector<Element> descendants(const Element& root, size_t cap) {
  std::vector<Element> out;
  if (!root || cap == 0) return out;
  if (root.role() == ATSPI_ROLE_DESKTOP_FRAME) {
    // The desktop's descendants are the windows with their subtrees; applications are skipped.
    for (auto& window : top_level_windows()) {
      if (out.size() >= cap) break;
      out.push_back(window);
      // The window itself counts too: with cap 10 and 6 descendants in the first window, 7 places
      // are used, and the second window leaves 2 for its subtree.
      for (auto& e : descendants(window, cap - out.size())) out.push_back(std::move(e));
    }
    return out;
  }
  AtspiMatchRule* rule = match_rule({});
  auto found = collection_matches(root, rule, cap);
  g_object_unref(rule);
  if (found) return std::move(*found);
  walk(root, cap, out);
  return out;
}

Element focused_in(const Element& root) {
  if (!root) return {};
  // The collection leaves out the root itself, so it is asked separately.
  if (root.has_state(ATSPI_STATE_FOCUSED).value_or(false)) return root;
  AtspiMatchRule* rule = match_rule({ATSPI_STATE_FOCUSED});
  auto found = collection_matches(root, rule, 1);
  g_object_unref(rule);
  // An empty answer ends the search here; the slower scan below runs only when the collection
  // could not answer.
  if (found) return found->empty() ? Element() : std::move(found->front());
  for (auto& e : descendants(root, 5000)) {
    if (e.has_state(ATSPI_STATE_FOCUSED).value_or(false)) return e;
  }
  return {};
}

Element focused_element() { return focused_element(active_window_element()); }

Element focused_element(const Element& active) {
  if (active) {
    if (Element f = focused_in(active)) return f;
  }
  for (const auto& w : top_level_windows()) {
    // Focus inside a window that does not call itself active is not reported.
    if (!w.has_state(ATSPI_STATE_ACTIVE).value_or(false)) continue;
    if (Element f = focused_in(w)) return f;
  }
  return {};
}

}  // namespace kelvarin::desktop
