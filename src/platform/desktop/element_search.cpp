// Inspection of accessible elements and actions on one of them, searched in the preferred
// application window, then the active window, then the whole desktop. An action never takes its
// element from Kelvarin's own window; with a list of allowed windows (chosen by the engine with the
// allowlist's rule), only from one of those.
#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/commands.h"
#include "platform/desktop/own_windows.h"
#include "platform/desktop/procfs.h"
#include "platform/desktop/wildcard.h"
#include "support/log.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kelvarin::desktop {

namespace {

constexpr size_t kInspectCap = 180;
constexpr size_t kActionCap = 220;
constexpr size_t kCandidateCap = 160;

// A missing or null key gives "", which callers read as no condition. Other non-strings are
// compared by their JSON text, so 5 is searched as "5".
std::string selector_text(const Json& selector, const char* key) {
  if (!selector.is_object()) return {};
  auto it = selector.find(key);
  if (it == selector.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : to_compact(*it);
}

// Containment under wildcard rules; a malformed pattern counts as containing nothing.
bool contains(const std::string& haystack, const std::string& value) {
  return wildcard_contains(haystack, value).value_or(false);
}

// A malformed pattern in any given key ends the search of a root, as it did in the scripts.
bool selector_is_malformed(const Json& selector) {
  for (const char* key : {"name", "automation_id", "class_name", "control_type", "selector"}) {
    const std::string want = selector_text(selector, key);
    // Only the validity of the pattern matters here: the optional is empty for a malformed one,
    // whatever the text it is tried on.
    if (!want.empty() && !wildcard_contains("", want)) return true;
  }
  return false;
}

// Each property is a round trip to the application: read only those the selector names, and stop
// at the first that does not match.
bool matches_selector(const Element& e, const Json& selector) {
  if (!e) return false;
  using Read = std::optional<std::string> (Element::*)() const;
  // Pairs each selector key with its getter, so one loop can test them in order and read a
  // property only when its key is given.
  const std::pair<const char*, Read> keyed[] = {{"name", &Element::name},
                                                {"automation_id", &Element::automation_id},
                                                {"class_name", &Element::class_name},
                                                {"control_type", &Element::control_type}};
  for (const auto& [key, read] : keyed) {
    const std::string want = selector_text(selector, key);
    // A property that cannot be read is compared as empty text.
    if (!want.empty() && !contains((e.*read)().value_or(""), want)) return false;
  }
  // This key may match any of the four properties, but comes on top of the keyed conditions. With
  // {"control_type": "Button", "selector": "Save"}, the control type must contain "Button" and
  // "Save" must be found in at least one property. A selector with no conditions matches every
  // element.
  const std::string any = selector_text(selector, "selector");
  if (any.empty()) return true;
  for (const auto& [key, read] : keyed) {
    if (contains((e.*read)().value_or(""), any)) return true;
  }
  return false;
}

// The hint may name the window's title, its class or its process. The process is looked up last,
// and only when the id is known.
bool matches_app_hint(const Element& e, const Json& selector) {
  const std::string hint = selector_text(selector, "app_hint");
  if (!e || hint.empty()) return false;
  const int pid = e.process_id().value_or(0);
  return contains(e.name().value_or(""), hint) || contains(e.class_name().value_or(""), hint) ||
         (pid > 0 && contains(process_name(pid), hint));
}

// The windows a search starts from. Only `ordered` is searched, front to back; the other three are
// kept so that scope_of can tell how a root was reached and a failure report can pick where to
// look for candidates.
struct Roots {
  Element active;
  Element desktop;
  Element preferred;
  std::vector<Element> ordered;
};

// Builds the search order preferred, active, desktop, leaving out empty roots. Identities are
// compared because two Elements for the same window can hold different pointers.
Roots search_roots(const Json& selector, Element active) {
  Roots r;
  r.active = std::move(active);
  r.desktop = desktop_root();
  if (!selector_text(selector, "app_hint").empty() && r.desktop) {
    for (auto& w : top_level_windows()) {
      // The first window that matches becomes the preferred one; later matches are reached only
      // through the desktop.
      if (matches_app_hint(w, selector)) {
        r.preferred = w;
        break;
      }
    }
  }
  if (r.preferred) r.ordered.push_back(r.preferred);
  if (r.active && !(r.preferred && r.preferred.identity() == r.active.identity())) r.ordered.push_back(r.active);
  // inspect_command passes the desktop itself as active when there is no active window; this keeps
  // it from being searched twice.
  if (r.desktop && !(r.active && r.active.identity() == r.desktop.identity())) r.ordered.push_back(r.desktop);
  return r;
}

// The windows the supervision allowlist lets a control come from, as the engine chose them by
// its rule: each a process, and the one window of it with that title when a title is given.
struct AllowedWindow {
  // Without a title, each window of the process is admitted.
  int pid = 0;
  std::optional<std::string> title;
};

// The allowed windows a selector carries, taken out of it; nothing when it carries none.
std::optional<std::vector<AllowedWindow>> take_allowed_windows(Json& selector) {
  if (!selector.is_object() || !selector.contains("allowed_windows")) return std::nullopt;
  std::vector<AllowedWindow> out;
  for (const auto& entry : selector["allowed_windows"]) {
    // An entry without an integer pid is dropped, which can only narrow the choice.
    if (!entry.is_object() || !entry.contains("pid") || !entry["pid"].is_number_integer()) continue;
    AllowedWindow w{entry["pid"].get<int>(), std::nullopt};
    if (entry.contains("title") && entry["title"].is_string()) w.title = entry["title"].get<std::string>();
    out.push_back(std::move(w));
  }
  // Taken out so that the list is not repeated in the selector that results and failure reports
  // echo.
  selector.erase("allowed_windows");
  return out;
}

struct WindowName {
  std::string title;
  std::string process;
  int pid = 0;
};

// An unknown process gives pid 0 and an empty process name, which a refusal then reports as they
// are.
WindowName window_name(const Element& window) {
  const int pid = window.process_id().value_or(0);
  const auto owner = pid > 0 ? named_processes({pid}) : std::vector<ProcessInfo>{};
  return {window.name().value_or(""), owner.empty() ? std::string() : owner.front().name, pid};
}

// Titles must be equal to the letter, with no wildcards. The entry {pid 41, title "Notes"} admits
// only windows of process 41 titled "Notes"; {pid 41} alone admits the others of that process too.
bool window_allowed(const std::vector<AllowedWindow>& allowed, const WindowName& w) {
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const AllowedWindow& a) { return a.pid == w.pid && (!a.title || *a.title == w.title); });
}

// With an allowlist every root is one window, so the window that holds a match is known: the
// desktop root gives way to the top-level windows it would have searched.
void split_desktop_root(Roots& r) {
  std::vector<Element> windows;
  for (auto& root : r.ordered) {
    // Identity decides, so the desktop is also dropped when it stands in the list as the active
    // root. The remaining roots keep their order, with the preferred window still first.
    if (r.desktop && root.identity() == r.desktop.identity()) continue;
    windows.push_back(root);
  }
  for (auto& w : top_level_windows()) {
    const bool seen =
        std::any_of(windows.begin(), windows.end(), [&](const Element& e) { return e.identity() == w.identity(); });
    // The preferred and active windows are top-level windows as a rule; without this check they
    // would be searched a second time.
    if (!seen) windows.push_back(w);
  }
  r.ordered = std::move(windows);
}

// A window other than the preferred and the active one was found through the desktop.
std::string scope_of(const Roots& roots, const Element& root) {
  if (roots.preferred && root.identity() == roots.preferred.identity()) return "preferred_app_window";
  // Tested before the active window, since both can be the same element when inspection fell back
  // to the desktop.
  const bool desktop = roots.desktop && root.identity() == roots.desktop.identity();
  if (!desktop && roots.active && root.identity() == roots.active.identity()) return "active_window";
  return "desktop_root";
}

// Readers of the result meet three shapes: null for no match, the bare object for one, an array
// for more.
Json collapse(Json list) {
  if (list.empty()) return nullptr;
  if (list.size() == 1) return list[0];
  return list;
}

bool same_element(const Element& a, const Element& b) {
  if (!a || !b) return false;
  // Equal identities settle it without reading properties. Otherwise elements alike in name, id
  // and control type, ignoring case, count as the same, with an unreadable property taken as
  // empty.
  if (a.identity() == b.identity()) return true;
  auto lower = [](const std::optional<std::string>& s) { return text::to_lower(s.value_or("")); };
  return lower(a.name()) == lower(b.name()) && lower(a.automation_id()) == lower(b.automation_id()) &&
         lower(a.control_type()) == lower(b.control_type());
}

// Toolkits apply some actions from their idle loop; a check waits briefly for the effect.
bool settle(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ranks elements near a failed search for the error report. Each selector key that is contained in
// its property adds its weight: name "Save" and control_type "Button" give a button named "Save" 6
// + 4 = 10. The general "selector" key is weighed against the name only.
Json diagnostic_candidates(const Element& root, const Json& selector) {
  struct Scored {
    Json element;
    int score;
  };
  std::vector<Scored> kept;
  const std::pair<const char*, std::pair<const char*, int>> rules[] = {{"name", {"name", 6}},
                                                                       {"selector", {"name", 4}},
                                                                       {"automation_id", {"automation_id", 5}},
                                                                       {"class_name", {"class_name", 3}},
                                                                       {"control_type", {"control_type", 4}}};
  if (selector_is_malformed(selector)) return Json::array();
  for (const auto& e : descendants(root, kCandidateCap)) {
    Json rendered = element_json(e);
    if (rendered.is_null()) continue;
    int score = 0;
    for (const auto& [key, rule] : rules) {
      const std::string want = selector_text(selector, key);
      if (want.empty()) continue;
      const Json& value = rendered[rule.first];
      if (value.is_string() && contains(value.get<std::string>(), want)) score += rule.second;
    }
    const bool named = rendered["name"].is_string() && !rendered["name"].get<std::string>().empty();
    // Anything that scores is kept, while named elements without a score only fill the first eight
    // places. If eight of those come first and the ninth element scores 6, it is kept as well,
    // sorts to the front and pushes the last filler out of the report.
    if (score > 0 || (kept.size() < 8 && named)) {
      rendered["score"] = score;
      kept.push_back({std::move(rendered), score});
    }
  }
  // Stable, so equal scores stay in the order in which the elements were found.
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  Json out = Json::array();
  for (size_t i = 0; i < kept.size() && i < 8; ++i) out.push_back(kept[i].element);
  return out;
}

// The order of `names` is the order of preference, whatever order the element lists its actions
// in: for {"click", "press"} and an element offering "Press", "Click" the result is 1. The wanted
// names must be lower case, as only the element's own are lowered.
std::optional<size_t> find_action(const Element& e, std::initializer_list<const char*> names) {
  const auto actions = e.action_names();
  for (const char* want : names) {
    for (size_t i = 0; i < actions.size(); ++i) {
      if (text::to_lower(actions[i]) == want) return i;
    }
  }
  return std::nullopt;
}

// `index` is a position in action_names(). True means that the application accepted the request,
// not that its effect has shown; callers check that separately.
bool do_action(const Element& e, size_t index) {
  AtspiAction* action = atspi_accessible_get_action_iface(e.get());
  if (!action) return false;
  GError* err = nullptr;
  const gboolean ok = atspi_action_do_action(action, static_cast<gint>(index), &err);
  // Released before the error is looked at, so that both ways out are covered.
  g_object_unref(action);
  if (err) {
    g_error_free(err);
    return false;
  }
  return ok;
}

// Like do_action, this reports acceptance only; callers compare the focused element afterwards to
// confirm the focus.
bool grab_focus(const Element& e) {
  AtspiComponent* comp = atspi_accessible_get_component_iface(e.get());
  if (!comp) return false;
  GError* err = nullptr;
  const gboolean ok = atspi_component_grab_focus(comp, &err);
  g_object_unref(comp);
  if (err) {
    g_error_free(err);
    return false;
  }
  return ok;
}

bool role_in(int role, std::initializer_list<AtspiRole> roles) {
  return std::find(roles.begin(), roles.end(), static_cast<AtspiRole>(role)) != roles.end();
}

std::string toggle_state(const Element& e) {
  // Comes first because a mixed state must not be reported as On or Off, whatever the checked
  // state says.
  if (e.has_state(ATSPI_STATE_INDETERMINATE).value_or(false)) return "Indeterminate";
  return e.has_state(ATSPI_STATE_CHECKED).value_or(false) ? "On" : "Off";
}
std::string expand_state(const Element& e) {
  return e.has_state(ATSPI_STATE_EXPANDED).value_or(false) ? "Expanded" : "Collapsed";
}

// The control patterns of UI Automation, as AT-SPI offers them.
bool is_toggle(const Element& e, int role) {
  // Radio items are kept out even when they are checkable: try_select handles them, and pressing
  // one again does not switch it off.
  return role_in(role, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_MENU_ITEM}) ||
         (e.has_state(ATSPI_STATE_CHECKABLE).value_or(false) &&
          !role_in(role, {ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_RADIO_MENU_ITEM}));
}
bool is_expandable(const Element& e, int role) {
  // A combo box counts as expandable even when it does not report that state.
  return role == ATSPI_ROLE_COMBO_BOX || e.has_state(ATSPI_STATE_EXPANDABLE).value_or(false);
}
bool is_text_entry(int role) {
  return role_in(
      role, {ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY, ATSPI_ROLE_PASSWORD_TEXT, ATSPI_ROLE_SPIN_BUTTON, ATSPI_ROLE_TERMINAL});
}

// Declines elements whose state can be checked afterwards, so that the later steps of
// element_action_command take them. A check box that offers "click" would otherwise be pressed
// here and judged by focus instead of by its toggle state.
bool try_invoke(const Element& e, int role) {
  if (is_toggle(e, role) || is_expandable(e, role) || is_text_entry(role) ||
      role_in(role, {ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_RADIO_MENU_ITEM}))
    return false;
  auto index = find_action(e, {"click", "press", "activate", "jump"});
  return index && do_action(e, *index);
}

// `is_selected` is set only when `done` is true; calling it otherwise would throw, as the function
// is empty.
struct SelectOutcome {
  bool done = false;
  std::function<std::optional<bool>()> is_selected;
};

SelectOutcome try_select(const Element& e, int role) {
  if (role_in(role, {ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_RADIO_MENU_ITEM})) {
    auto index = find_action(e, {"click", "press", "activate", "select"});
    if (!index || !do_action(e, *index)) return {};
    // The lambda holds its own copy of the element, and with it a reference, so it stays usable
    // after this call returns. Radio items show their choice as checked, other items as selected.
    return {true, [e] { return e.has_state(ATSPI_STATE_CHECKED); }};
  }
  if (!e.has_state(ATSPI_STATE_SELECTABLE).value_or(false)) return {};
  // Selection belongs to the container: the parent is asked to select the child by its index.
  Element parent = e.parent();
  AtspiSelection* sel = parent ? atspi_accessible_get_selection_iface(parent.get()) : nullptr;
  if (!sel) return {};
  GError* err = nullptr;
  const gboolean ok = atspi_selection_select_child(sel, e.index_in_parent(), &err);
  g_object_unref(sel);
  if (err) {
    g_error_free(err);
    return {};
  }
  if (!ok) return {};
  return {true, [e] { return e.has_state(ATSPI_STATE_SELECTED); }};
}

// Replaces the whole content instead of inserting at the caret. False sends the caller to the
// focus route, so an element that is not editable is no error here.
bool set_value(const Element& e, const std::string& value) {
  if (!e.has_state(ATSPI_STATE_EDITABLE).value_or(false)) return false;
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(e.get());
  if (!editable) return false;
  GError* err = nullptr;
  const gboolean ok = atspi_editable_text_set_text_contents(editable, value.c_str(), &err);
  g_object_unref(editable);
  if (err) {
    g_error_free(err);
    return false;
  }
  return ok;
}

std::optional<std::string> read_value(const Element& e) {
  AtspiText* t = atspi_accessible_get_text_iface(e.get());
  if (!t) return std::nullopt;
  GError* err = nullptr;
  // The end offset -1 stands for the end of the text, so this reads all of it.
  gchar* s = atspi_text_get_text(t, 0, -1, &err);
  g_object_unref(t);
  if (err) {
    g_error_free(err);
    // Text that came with an error is released too, since the caller gets nothing.
    if (s) g_free(s);
    return std::nullopt;
  }
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

}  // namespace

CommandResult inspect_command(const std::string& selector_json) {
  // Parsing without exceptions: bad input gives a discarded value, which is tested next.
  const Json selector = Json::parse(selector_json, nullptr, false);
  if (selector.is_discarded()) return fail("the selector is not JSON: " + selector_json);
  Element active = active_window_element();
  // Inspection only reads, so it can go on from the desktop when no window is active;
  // element_action_command gives up instead.
  if (!active) active = desktop_root();
  Roots roots = search_roots(selector, std::move(active));
  const Json focused = element_json(focused_element());

  Json matches = Json::array();
  std::string scope = "active_window";
  // Asked once before the loop. A malformed pattern leaves the matches empty, so the command still
  // succeeds with a match_count of 0.
  const bool malformed = selector_is_malformed(selector);
  for (const auto& root : roots.ordered) {
    if (malformed) break;
    std::vector<Element> found;
    for (const auto& e : descendants(root, kInspectCap)) {
      if (matches_selector(e, selector)) found.push_back(e);
    }
    // Rendered as one batch, so only elements that matched cost a full set of property calls.
    for (auto& e : elements_json(found)) matches.push_back(std::move(e));
    if (!matches.empty()) {
      // The first root with a match ends the search, so matches from different scopes are not
      // mixed.
      scope = scope_of(roots, root);
      break;
    }
  }
  // Counted before the list is cut: 35 matches give 20 entries and a match_count of 35.
  const size_t count = matches.size();
  Json first = Json::array();
  for (size_t i = 0; i < count && i < 20; ++i) first.push_back(matches[i]);
  Json result = {{"action", "inspect_accessibility"}, {"selector", selector},
                 {"focused_element", focused},        {"search_scope", scope},
                 {"matches", collapse(first)},        {"match_count", count}};
  return to_compact(result);
}

CommandResult element_action_command(const std::string& selector_json, const std::string& action,
                                     const std::string& typed) {
  Json selector = Json::parse(selector_json, nullptr, false);
  if (selector.is_discarded()) return fail("the selector is not JSON: " + selector_json);
  // Must come before the selector is used further, as it removes the list from it.
  const auto allowed = take_allowed_windows(selector);
  Element active = active_window_element();
  if (!active) return fail("No active window UI Automation root available.");
  Roots roots = search_roots(selector, active);
  // Every root is one window, so a control in Kelvarin's own window is known and passed over.
  split_desktop_root(roots);
  bool in_own_window = false;

  Element match;
  std::string scope = "active_window";
  std::optional<WindowName> refused;  // the first window left out that held a match
  // No root is searched with a malformed pattern, so the command ends in the UIA_BLOCKED report,
  // with an empty candidate list.
  const bool malformed = selector_is_malformed(selector);
  for (const auto& root : roots.ordered) {
    if (malformed) break;
    // A window split from the desktop root may be the control itself (focus a window by its title).
    Element found = allowed && matches_selector(root, selector) ? root : Element();
    for (const auto& e : found ? std::vector<Element>{} : descendants(root, kActionCap)) {
      if (matches_selector(e, selector)) {
        found = e;
        break;
      }
    }
    if (!found) continue;
    // Checked before the allowlist, so Kelvarin's own window is never named as the refused one.
    // The search goes on, as another window may hold a match.
    if (is_own_process(root.process_id().value_or(0))) {
      in_own_window = true;
      continue;
    }
    if (allowed) {
      // The window is judged, not the control: its pid and title are read once and serve both the
      // check and the later error. Only the first refused window is kept.
      WindowName holder = window_name(root);
      if (!window_allowed(*allowed, holder)) {
        if (!refused) refused = std::move(holder);
        continue;
      }
    }
    match = found;
    scope = scope_of(roots, root);
    break;
  }
  // A refusal is reported ahead of the own-window case and the general report, because it names a
  // window that did hold the control.
  if (!match && refused)
    return fail("WINDOW_NOT_ALLOWED:" + to_compact(Json{{"title", refused->title}, {"process", refused->process}}));
  if (!match && in_own_window)
    return fail(
        "The only control that matches is in Kelvarin's own window, which no desktop action may touch; focus the "
        "target window first.");

  if (!match) {
    const Json focused = element_json(focused_element());
    // Candidates come from a single root, the closest to what was asked for: the hinted window,
    // else the active one, else the desktop.
    const Element& candidate_root = roots.preferred ? roots.preferred : roots.active ? roots.active : roots.desktop;
    const bool hinted = !selector_text(selector, "app_hint").empty();
    Json report = {{"action", action},
                   {"selector", selector},
                   {"app_hint", hinted ? Json(selector_text(selector, "app_hint")) : Json(nullptr)},
                   {"search_scope", roots.preferred ? "preferred_app_window" : "active_window"},
                   {"active_window", element_json(roots.active)},
                   {"focused_element", focused},
                   {"candidates", diagnostic_candidates(candidate_root, selector)},
                   {"retry_hint", hinted ? "The requested control was not found in the preferred app window. Try a "
                                           "more specific control name, or focus the correct window first."
                                         : "Try inspecting accessibility for the current window, focusing the intended "
                                           "app first, or using a more specific control name."}};
    return fail("UIA_BLOCKED:" + to_compact(report));
  }

  std::string method = "focus";
  std::string verification = "not_checked";
  bool verified = false;
  const int role = match.role();
  // The action is compared in lower case, while the result repeats it as it was given.
  const std::string lower_action = text::to_lower(action);

  // Tries the most specific way first and stops at the first that is accepted: invoke, select,
  // toggle, expand or collapse, the element's first action, then focus. `acted` guards each later
  // step, since a second one could undo the first, such as toggling a box twice.
  if (lower_action == "invoke_element") {
    bool acted = false;
    if (try_invoke(match, role)) {
      method = "invoke_pattern";
      acted = true;
    }
    if (!acted) {
      if (auto selected = try_select(match, role); selected.done) {
        method = "selection_item_pattern";
        acted = true;
        if (settle([&] { return selected.is_selected().value_or(false); })) {
          verification = "selection_item_selected";
          verified = true;
        } else if (auto now = selected.is_selected()) {
          // The state can still be read after the wait but is not selected: `verification` names
          // the check made and `verified` holds its outcome. If it cannot be read, "not_checked"
          // stays.
          verification = "selection_item_selected";
          verified = *now;
        }
      }
    }
    if (!acted && is_toggle(match, role)) {
      // Must be read before the action, as a change from this value is the only proof that it
      // worked.
      const std::string before = toggle_state(match);
      if (auto index = find_action(match, {"toggle", "click", "press", "activate"});
          index && do_action(match, *index)) {
        method = "toggle_pattern";
        acted = true;
        verified = settle([&] { return text::to_lower(toggle_state(match)) != text::to_lower(before); });
        verification = verified ? "toggle_state_changed" : "toggle_state_unknown";
      }
    }
    if (!acted && is_expandable(match, role)) {
      const std::string before = expand_state(match);
      // The action wanted depends on the present state: a collapsed element is asked to "expand"
      // first, an expanded one to "collapse". Names that serve both directions follow, and plain
      // presses come last.
      auto index = find_action(
          match, before == "Collapsed"
                     ? std::initializer_list<const char*>{"expand", "expand or contract", "expand or collapse", "press",
                                                          "activate", "click"}
                     : std::initializer_list<const char*>{"collapse", "expand or contract", "expand or collapse",
                                                          "press", "activate", "click"});
      if (index && do_action(match, *index)) {
        method = "expand_collapse_pattern";
        acted = true;
        verified = settle([&] { return text::to_lower(expand_state(match)) != text::to_lower(before); });
        verification = verified ? "expand_collapse_state_changed" : "expand_collapse_state_unknown";
      }
    }
    if (!acted && !match.action_names().empty() && do_action(match, 0)) {
      method = "legacy_default_action";
      acted = true;
    }
    if (!acted) {
      method = "focus_fallback";
      // A failed focus is only logged; the result then shows it through the check of the focused
      // element below.
      if (!grab_focus(match)) log::warn("SetFocus failed on the matched element");
    }
    // These ways leave no state to compare, so focus on the element is the only sign. It is
    // awaited after a focus request but looked at once after an action, which need not move the
    // focus.
    if (method == "invoke_pattern" || method == "legacy_default_action" || method == "focus_fallback") {
      verified = method == "focus_fallback" ? settle([&] { return same_element(match, focused_element()); })
                                            : same_element(match, focused_element());
      verification = verified ? "focused_after_invoke" : "invoke_not_confirmed";
    }
  } else if (lower_action == "type_text") {
    if (set_value(match, typed)) {
      method = "value_pattern";
      std::optional<std::string> back;
      verified = settle([&] {
        // Read anew on each try, because the text may arrive late. The comparison ignores case, so
        // "ABC" read back for "abc" counts as confirmed.
        back = read_value(match);
        return back && text::to_lower(*back) == text::to_lower(typed);
      });
      verification = verified ? "value_pattern_roundtrip" : "value_pattern_unconfirmed";
    } else {
      // The only failure once a match is found: with neither a settable text nor focus, typed keys
      // would go to some other element. On success here the text has not been entered; the element
      // is merely ready for the keyboard.
      if (!grab_focus(match)) return fail("Matched UI Automation element could not be prepared for text input.");
      method = "focus_ready";
      verified = settle([&] { return same_element(match, focused_element()); });
      verification = verified ? "focused_for_keyboard_typing" : "keyboard_typing_unconfirmed";
    }
  } else {
    // Any action other than the two above comes here and is treated as a request for focus.
    if (!grab_focus(match)) log::warn("SetFocus failed on the matched element");
    method = "focus";
    verified = settle([&] { return same_element(match, focused_element()); });
    verification = verified ? "focused_element_confirmed" : "focus_not_confirmed";
  }

  const Json element = element_json(match);
  const Json post_focus = element_json(focused_element());
  // `ok` says that the command ran to its end; whether the effect was seen is in `verified`. The
  // text length counts UTF-16 units, so a character outside the basic plane counts as 2, and it is
  // null for actions other than typing.
  Json result = {{"action", action},
                 {"selector", selector},
                 {"search_scope", scope},
                 {"method", method},
                 {"element", element},
                 {"post_action_focused_element", post_focus},
                 {"post_action_element", element_json(match)},
                 {"verification", verification},
                 {"verified", verified},
                 {"text_length", lower_action == "type_text" ? Json(text::utf16_length(typed)) : Json(nullptr)},
                 {"ok", true}};
  return to_compact(result);
}

}  // namespace kelvarin::desktop
