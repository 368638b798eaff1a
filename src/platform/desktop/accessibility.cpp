#include "platform/desktop/accessibility.h"

#include <atspi/atspi.h>

#include <gio/gio.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "platform/desktop/g_error_guard.h"
#include "platform/desktop/x11_display.h"
#include "support/text.h"

namespace kelvarin::desktop {

namespace {

std::optional<std::string> owned_text(gchar* s, const GErrorGuard& err) {
  if (err.failed() || !s) {
    if (s) g_free(s);
    return std::nullopt;
  }
  std::string out = text::sanitize_utf8(s);
  g_free(s);
  return out;
}

const char* control_type_of_role(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return "Button";
    case ATSPI_ROLE_CHECK_BOX: return "CheckBox";
    case ATSPI_ROLE_RADIO_BUTTON: return "RadioButton";
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_TERMINAL: return "Edit";
    case ATSPI_ROLE_COMBO_BOX: return "ComboBox";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST: return "List";
    case ATSPI_ROLE_LIST_ITEM: return "ListItem";
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU: return "Menu";
    case ATSPI_ROLE_MENU_BAR: return "MenuBar";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return "MenuItem";
    case ATSPI_ROLE_PAGE_TAB: return "TabItem";
    case ATSPI_ROLE_PAGE_TAB_LIST: return "Tab";
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return "Tree";
    case ATSPI_ROLE_TREE_ITEM: return "TreeItem";
    case ATSPI_ROLE_LINK: return "Hyperlink";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER: return "Window";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_ACCELERATOR_LABEL: return "Text";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_ANIMATION: return "Image";
    case ATSPI_ROLE_SCROLL_BAR: return "ScrollBar";
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL: return "Slider";
    case ATSPI_ROLE_SPIN_BUTTON: return "Spinner";
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR: return "ProgressBar";
    case ATSPI_ROLE_TOOL_BAR: return "ToolBar";
    case ATSPI_ROLE_STATUS_BAR: return "StatusBar";
    case ATSPI_ROLE_TABLE: return "Table";
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_ROW: return "DataItem";
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER: return "HeaderItem";
    case ATSPI_ROLE_HEADER: return "Header";
    case ATSPI_ROLE_SEPARATOR: return "Separator";
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION: return "Document";
    case ATSPI_ROLE_TOOL_TIP: return "ToolTip";
    case ATSPI_ROLE_TITLE_BAR: return "TitleBar";
    case ATSPI_ROLE_CALENDAR: return "Calendar";
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_BLOCK_QUOTE: return "Group";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_DIRECTORY_PANE:
    case ATSPI_ROLE_DESKTOP_FRAME:
    case ATSPI_ROLE_APPLICATION:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_PAGE:
    case ATSPI_ROLE_DRAWING_AREA:
    case ATSPI_ROLE_CANVAS: return "Pane";
    default: return "Custom";
  }
}

// Everything matches this rule: the collection then lists a subtree in preorder.
AtspiMatchRule* match_rule(std::initializer_list<AtspiStateType> states) {
  GArray* state_array = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  for (auto s : states) g_array_append_val(state_array, s);
  AtspiStateSet* set = atspi_state_set_new(state_array);
  g_array_free(state_array, TRUE);
  AtspiMatchRule* rule = atspi_match_rule_new(set, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                              ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
  g_object_unref(set);
  return rule;
}

// Preorder through the collection interface: one call for the whole subtree.
std::optional<std::vector<Element>> collection_matches(const Element& root, AtspiMatchRule* rule, size_t cap) {
  AtspiCollection* coll = atspi_accessible_get_collection_iface(root.get());
  if (!coll) return std::nullopt;
  GErrorGuard err;
  GArray* found = atspi_collection_get_matches(coll, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, static_cast<gint>(cap), TRUE, err.out());
  g_object_unref(coll);
  if (err.failed() || !found) {
    if (found) g_array_free(found, TRUE);
    return std::nullopt;
  }
  std::vector<Element> out;
  for (guint i = 0; i < found->len; ++i) {
    AtspiAccessible* acc = g_array_index(found, AtspiAccessible*, i);
    if (out.size() < cap) {
      out.emplace_back(acc);
    } else if (acc) {
      g_object_unref(acc);
    }
  }
  g_array_free(found, TRUE);
  return out;
}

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

void walk(const Element& e, size_t cap, std::vector<Element>& out) {
  for (auto& child : children(e)) {
    if (out.size() >= cap) return;
    out.push_back(child);
    walk(child, cap, out);
  }
}

}  // namespace

struct Element::Cache {
  std::optional<std::optional<std::string>> name, automation_id, class_name;
  std::optional<std::optional<int>> role;  // inner nothing: the read failed
};

Element::Cache& Element::cache() const {
  if (!cache_) cache_ = std::make_shared<Cache>();
  return *cache_;
}

Element::Element(const Element& other) : acc_(other.acc_), cache_(other.cache_) {
  if (acc_) g_object_ref(acc_);
}
Element& Element::operator=(const Element& other) {
  if (this != &other) {
    Element copy(other);
    std::swap(acc_, copy.acc_);
    std::swap(cache_, copy.cache_);
  }
  return *this;
}
Element& Element::operator=(Element&& other) noexcept {
  if (this != &other) {
    if (acc_) g_object_unref(acc_);
    acc_ = other.acc_;
    cache_ = std::move(other.cache_);
    other.acc_ = nullptr;
  }
  return *this;
}
Element::~Element() {
  if (acc_) g_object_unref(acc_);
}

std::optional<std::string> Element::name() const {
  if (!acc_) return std::nullopt;
  auto& cached = cache().name;
  if (!cached) {
    GErrorGuard err;
    gchar* s = atspi_accessible_get_name(acc_, err.out());
    cached = owned_text(s, err);
  }
  return *cached;
}

std::optional<std::string> Element::automation_id() const {
  if (!acc_) return std::nullopt;
  auto& cached = cache().automation_id;
  if (!cached) {
    GErrorGuard err;
    gchar* s = atspi_accessible_get_accessible_id(acc_, err.out());
    cached = owned_text(s, err);
  }
  return *cached;
}

std::optional<std::string> Element::class_name() const {
  if (!acc_) return std::nullopt;
  auto& cached = cache().class_name;
  if (cached) return *cached;
  // Toolkits that name their widget classes say so in an attribute; otherwise the role's name
  // ("push button") stands in for the class.
  GErrorGuard err;
  GHashTable* attrs = atspi_accessible_get_attributes(acc_, err.out());
  if (attrs) {
    for (const char* key : {"class", "tag"}) {
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(attrs, key)); v && *v) {
        cached = text::sanitize_utf8(v);
        break;
      }
    }
    g_hash_table_unref(attrs);
    if (cached) return *cached;
  }
  // The role's name is the library's own text for the role: no second question to the application.
  role();
  const auto& r = *cache().role;
  if (!r) {
    cached = std::optional<std::string>();
  } else {
    gchar* s = atspi_role_get_name(static_cast<AtspiRole>(*r));
    if (s) {
      cached = std::optional<std::string>(s);
      g_free(s);
    } else {
      // A role the library does not know by number: the application names it.
      GErrorGuard role_err;
      cached = owned_text(atspi_accessible_get_role_name(acc_, role_err.out()), role_err);
    }
  }
  return *cached;
}

namespace {
std::optional<int> read_role(AtspiAccessible* acc) {
  GErrorGuard err;
  const AtspiRole r = atspi_accessible_get_role(acc, err.out());
  return err.failed() ? std::nullopt : std::optional<int>(r);
}
}  // namespace

int Element::role() const {
  if (!acc_) return ATSPI_ROLE_INVALID;
  auto& cached = cache().role;
  if (!cached) cached = read_role(acc_);
  return cached->value_or(ATSPI_ROLE_INVALID);
}

std::optional<std::string> Element::control_type() const {
  if (!acc_) return std::nullopt;
  role();
  const auto& r = *cache().role;
  if (!r) return std::nullopt;
  return std::string("ControlType.") + control_type_of_role(static_cast<AtspiRole>(*r));
}

std::optional<int> Element::process_id() const {
  if (!acc_) return std::nullopt;
  // Every element of an application shares its bus connection, and so its process.
  static std::map<std::string, int> by_bus;
  const AtspiObject* obj = reinterpret_cast<const AtspiObject*>(acc_);
  const std::string bus = obj->app && obj->app->bus_name ? obj->app->bus_name : "";
  if (!bus.empty()) {
    if (auto it = by_bus.find(bus); it != by_bus.end()) return it->second;
  }
  GErrorGuard err;
  const guint pid = atspi_accessible_get_process_id(acc_, err.out());
  if (err.failed()) return std::nullopt;
  if (!bus.empty()) by_bus.emplace(bus, static_cast<int>(pid));
  return static_cast<int>(pid);
}

std::optional<bool> Element::has_state(int state) const {
  if (!acc_) return std::nullopt;
  AtspiStateSet* set = atspi_accessible_get_state_set(acc_);
  if (!set) return std::nullopt;
  const bool has = atspi_state_set_contains(set, static_cast<AtspiStateType>(state));
  g_object_unref(set);
  return has;
}

std::pair<std::optional<bool>, std::optional<bool>> Element::enabled_and_focused() const {
  if (!acc_) return {};
  AtspiStateSet* set = atspi_accessible_get_state_set(acc_);
  if (!set) return {};
  const std::pair<std::optional<bool>, std::optional<bool>> out{atspi_state_set_contains(set, ATSPI_STATE_ENABLED),
                                                                atspi_state_set_contains(set, ATSPI_STATE_FOCUSED)};
  g_object_unref(set);
  return out;
}

std::optional<bool> Element::is_enabled() const { return has_state(ATSPI_STATE_ENABLED); }
std::optional<bool> Element::has_keyboard_focus() const { return has_state(ATSPI_STATE_FOCUSED); }

std::string Element::identity() const {
  if (!acc_) return {};
  const AtspiObject* obj = reinterpret_cast<const AtspiObject*>(acc_);
  const char* bus = obj->app && obj->app->bus_name ? obj->app->bus_name : "";
  return std::string(bus) + ":" + (obj->path ? obj->path : "");
}

std::vector<std::string> Element::action_names() const {
  std::vector<std::string> out;
  if (!acc_) return out;
  AtspiAction* action = atspi_accessible_get_action_iface(acc_);
  if (!action) return out;
  GErrorGuard err;
  const gint n = atspi_action_get_n_actions(action, err.out());
  for (gint i = 0; i < n && !err.failed(); ++i) {
    GErrorGuard name_err;
    gchar* s = atspi_action_get_action_name(action, i, name_err.out());
    out.push_back(owned_text(s, name_err).value_or(""));
  }
  g_object_unref(action);
  return out;
}

Element Element::parent() const {
  if (!acc_) return {};
  GErrorGuard err;
  AtspiAccessible* p = atspi_accessible_get_parent(acc_, err.out());
  if (err.failed()) {
    if (p) g_object_unref(p);
    return {};
  }
  return Element(p);
}

int Element::index_in_parent() const {
  if (!acc_) return -1;
  GErrorGuard err;
  const gint i = atspi_accessible_get_index_in_parent(acc_, err.out());
  return err.failed() ? -1 : i;
}

namespace {

// The accessibility bus address: $AT_SPI_BUS_ADDRESS, else what the session's bus launcher tells.
std::optional<std::string> accessibility_bus_address() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return std::string(env);
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
  g_object_unref(session);
  if (!reply) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::optional<std::string> out;
  if (address && *address) out = address;
  g_variant_unref(reply);
  return out;
}

// libatspi aborts the process when it cannot reach the bus, so the bus is tried here first.
bool accessibility_bus_reachable(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(), static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!c) {
    if (error) g_error_free(error);
    return false;
  }
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return true;
}

}  // namespace

bool start_accessibility() {
  static std::optional<bool> started;
  if (started) return *started;
  auto address = accessibility_bus_address();
  started = address && accessibility_bus_reachable(*address);
  if (!*started) return false;
  ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
  atspi_init();
  // A hung application must not hang the helper for the D-Bus default of 25 seconds.
  atspi_set_timeout(2000, 10000);
  return true;
}

Element desktop_root() {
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
  const auto windows = top_level_windows();
  XDisplay display;
  if (display.ok()) {
    auto active = display.active_window();
    if (!active) return {};
    const Element* by_pid = nullptr;
    for (const auto& w : windows) {
      if (active->pid == 0 || w.process_id() != active->pid) continue;
      if (w.has_state(ATSPI_STATE_ACTIVE).value_or(false)) return w;
      if (w.name() == active->title) return w;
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
  if (root.has_state(ATSPI_STATE_FOCUSED).value_or(false)) return root;
  AtspiMatchRule* rule = match_rule({ATSPI_STATE_FOCUSED});
  auto found = collection_matches(root, rule, 1);
  g_object_unref(rule);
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
    if (!w.has_state(ATSPI_STATE_ACTIVE).value_or(false)) continue;
    if (Element f = focused_in(w)) return f;
  }
  return {};
}

Json element_json(const Element& e) {
  if (!e) return nullptr;
  auto opt = [](const auto& v) -> Json { return v ? Json(*v) : Json(nullptr); };
  Json rect = nullptr;
  if (AtspiComponent* comp = atspi_accessible_get_component_iface(e.get())) {
    GErrorGuard err;
    AtspiRect* r = atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, err.out());
    // An element that is not laid out reports no usable rectangle.
    if (r && !err.failed() && r->width >= 0 && r->height >= 0 && r->x != std::numeric_limits<gint>::min()) {
      rect = Json{{"left", r->x}, {"top", r->y}, {"width", r->width}, {"height", r->height}};
    }
    if (r) g_free(r);
    g_object_unref(comp);
  }
  const auto [enabled, focused] = e.enabled_and_focused();
  return Json{{"name", opt(e.name())},
              {"automation_id", opt(e.automation_id())},
              {"class_name", opt(e.class_name())},
              {"control_type", opt(e.control_type())},
              {"process_id", opt(e.process_id())},
              {"is_enabled", opt(enabled)},
              {"has_keyboard_focus", opt(focused)},
              {"bounding_rectangle", rect}};
}

}  // namespace kelvarin::desktop
