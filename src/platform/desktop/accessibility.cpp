#include "platform/desktop/accessibility.h"

#include <atspi/atspi.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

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
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return "Button";
    case ATSPI_ROLE_CHECK_BOX:
      return "CheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
      return "RadioButton";
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_TERMINAL:
      return "Edit";
    case ATSPI_ROLE_COMBO_BOX:
      return "ComboBox";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST:
      return "List";
    case ATSPI_ROLE_LIST_ITEM:
      return "ListItem";
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
      return "Menu";
    case ATSPI_ROLE_MENU_BAR:
      return "MenuBar";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return "MenuItem";
    case ATSPI_ROLE_PAGE_TAB:
      return "TabItem";
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return "Tab";
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return "Tree";
    case ATSPI_ROLE_TREE_ITEM:
      return "TreeItem";
    case ATSPI_ROLE_LINK:
      return "Hyperlink";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return "Window";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
      return "Text";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_ANIMATION:
      return "Image";
    case ATSPI_ROLE_SCROLL_BAR:
      return "ScrollBar";
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return "Slider";
    case ATSPI_ROLE_SPIN_BUTTON:
      return "Spinner";
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return "ProgressBar";
    case ATSPI_ROLE_TOOL_BAR:
      return "ToolBar";
    case ATSPI_ROLE_STATUS_BAR:
      return "StatusBar";
    case ATSPI_ROLE_TABLE:
      return "Table";
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_ROW:
      return "DataItem";
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
      return "HeaderItem";
    case ATSPI_ROLE_HEADER:
      return "Header";
    case ATSPI_ROLE_SEPARATOR:
      return "Separator";
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION:
      return "Document";
    case ATSPI_ROLE_TOOL_TIP:
      return "ToolTip";
    case ATSPI_ROLE_TITLE_BAR:
      return "TitleBar";
    case ATSPI_ROLE_CALENDAR:
      return "Calendar";
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_BLOCK_QUOTE:
      return "Group";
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
    case ATSPI_ROLE_CANVAS:
      return "Pane";
    default:
      return "Custom";
  }
}

// Everything matches this rule: the collection then lists a subtree in preorder.
AtspiMatchRule* match_rule(std::initializer_list<AtspiStateType> states) {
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
  AtspiCollection* coll = atspi_accessible_get_collection_iface(root.get());
  if (!coll) return std::nullopt;
  GErrorGuard err;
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

// Without a class attribute the role's name stands in for the class; it is the library's own
// text for the role, so no second question goes to the application.
std::optional<std::string> class_from_role(AtspiAccessible* acc, const std::optional<int>& role) {
  if (!role) return std::nullopt;
  if (gchar* s = atspi_role_get_name(static_cast<AtspiRole>(*role))) {
    std::string out = s;
    g_free(s);
    return out;
  }
  // A role the library does not know by number: the application names it.
  GErrorGuard err;
  return owned_text(atspi_accessible_get_role_name(acc, err.out()), err);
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
  role();
  cached = class_from_role(acc_, *cache().role);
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

// The launcher's answer on the session bus, asked with the library the accessibility code uses
// already (GDBus would start a thread of its own for this one call).
std::optional<std::string> session_a11y_bus_address() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  dbus_error_free(&error);
  if (!session) return std::nullopt;
  dbus_connection_set_exit_on_disconnect(session, FALSE);
  std::optional<std::string> out;
  if (DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")) {
    if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 3000, &error)) {
      const char* address = nullptr;
      if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address && *address)
        out = address;
      dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    dbus_message_unref(call);
  }
  dbus_connection_close(session);
  dbus_connection_unref(session);
  return out;
}

// Whether anything listens at `address`: a published address outlives a launcher that died.
bool bus_listening(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!c) return false;
  dbus_connection_close(c);
  dbus_connection_unref(c);
  return true;
}

// The accessibility bus address: $AT_SPI_BUS_ADDRESS, else the one the launcher published on the
// root window (where every AT-SPI client looks first), else what the launcher tells on the
// session bus.
std::optional<std::string> accessibility_bus_address() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return std::string(env);
  if (auto published = XDisplay::shared().root_string("AT_SPI_BUS");
      published && !published->empty() && bus_listening(*published)) {
    return published;
  }
  return session_a11y_bus_address();
}

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

bool start_accessibility() {
  static std::optional<bool> started;
  if (started) return *started;
  started = false;
  const auto address = accessibility_bus_address();
  if (!address) return false;
  ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
  // The library reports an unreachable bus as a warning and a failed start (and aborts at the
  // first call after that, which is why nothing is asked then); the state simply has no
  // accessibility.
  const guint handler = g_log_set_handler("dbind", G_LOG_LEVEL_WARNING, ignore_log, nullptr);
  const int rc = atspi_init();
  g_log_remove_handler("dbind", handler);
  if (rc != 0 && rc != 1) return false;
  // A hung application must not hang the helper for the D-Bus default of 25 seconds.
  atspi_set_timeout(2000, 10000);
  started = true;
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
  const XDisplay& display = XDisplay::shared();
  return active_window_element(display.ok(), display.ok() ? display.active_window() : std::nullopt);
}

Element active_window_element(bool display_ok, const std::optional<TopWindow>& active) {
  if (display_ok && !active) return {};
  const auto windows = top_level_windows();
  if (display_ok) {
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

namespace {

struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

// A toolkit may take its time over a long batch: the whole batch shares this time-out, as long
// as the one the library allows an application it has just met.
constexpr int kBatchTimeoutMs = 10000;

// One call to an element's application, sent without waiting for its answer.
class PendingCall {
 public:
  PendingCall() = default;
  PendingCall(AtspiAccessible* acc, const char* iface, const char* method, const std::vector<const char*>& strings = {},
              std::optional<dbus_uint32_t> number = std::nullopt) {
    const AtspiObject* obj = reinterpret_cast<const AtspiObject*>(acc);
    if (!obj->app || !obj->app->bus) return;  // the application is gone
    MessagePtr call(dbus_message_new_method_call(obj->app->bus_name, obj->path, iface, method));
    if (!call) return;
    for (const char* s : strings) dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
    if (number) dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &*number, DBUS_TYPE_INVALID);
    if (!dbus_connection_send_with_reply(obj->app->bus, call.get(), &pending_, kBatchTimeoutMs)) pending_ = nullptr;
  }
  PendingCall(PendingCall&& other) noexcept : pending_(std::exchange(other.pending_, nullptr)) {}
  PendingCall& operator=(PendingCall&& other) noexcept {
    std::swap(pending_, other.pending_);
    return *this;
  }
  ~PendingCall() {
    if (pending_) dbus_pending_call_unref(pending_);
  }

  //! Waits for the answer: the reply when it is a method return whose arguments have
  //! `signature`; nothing when there is none, it is an error, or it is shaped otherwise.
  MessagePtr reply(const char* signature) {
    if (!pending_) return nullptr;
    dbus_pending_call_block(pending_);
    MessagePtr out(dbus_pending_call_steal_reply(pending_));
    dbus_pending_call_unref(std::exchange(pending_, nullptr));
    if (!out || dbus_message_get_type(out.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        std::strcmp(dbus_message_get_signature(out.get()), signature) != 0) {
      return nullptr;
    }
    return out;
  }

 private:
  DBusPendingCall* pending_ = nullptr;
};

std::optional<std::string> text_property(PendingCall& call) {
  MessagePtr reply = call.reply("v");
  if (!reply) return std::nullopt;
  DBusMessageIter iter, variant;
  dbus_message_iter_init(reply.get(), &iter);
  dbus_message_iter_recurse(&iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(&variant, &s);
  return text::sanitize_utf8(s ? s : "");
}

// The class attribute (or tag) of an a{ss} answer; an empty optional when the read failed.
std::optional<std::optional<std::string>> class_attribute(PendingCall& call) {
  MessagePtr reply = call.reply("a{ss}");
  if (!reply) return std::nullopt;
  std::map<std::string, std::string> attrs;
  DBusMessageIter iter, array, entry;
  dbus_message_iter_init(reply.get(), &iter);
  dbus_message_iter_recurse(&iter, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
    const char *key = nullptr, *value = nullptr;
    dbus_message_iter_recurse(&array, &entry);
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_get_basic(&entry, &value);
    attrs[key] = value;  // the last of a repeated key counts, as in the library's table
    dbus_message_iter_next(&array);
  }
  for (const char* key : {"class", "tag"}) {
    if (auto it = attrs.find(key); it != attrs.end() && !it->second.empty()) {
      return std::optional<std::string>(text::sanitize_utf8(it->second));
    }
  }
  return std::optional<std::string>();
}

std::optional<int> role_answer(PendingCall& call) {
  MessagePtr reply = call.reply("u");
  if (!reply) return std::nullopt;
  dbus_uint32_t role = 0;
  dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID);
  return static_cast<int>(role);
}

std::pair<std::optional<bool>, std::optional<bool>> enabled_and_focused_answer(PendingCall& call) {
  MessagePtr reply = call.reply("au");
  if (!reply) return {};
  DBusMessageIter iter, array;
  dbus_message_iter_init(reply.get(), &iter);
  dbus_message_iter_recurse(&iter, &array);
  const dbus_uint32_t* words = nullptr;
  int count = 0;
  dbus_message_iter_get_fixed_array(&array, &words, &count);
  // A state set is two 32-bit words; anything else holds no state.
  const guint64 bits = count == 2 ? (static_cast<guint64>(words[1]) << 32) | words[0] : 0;
  auto has = [&](AtspiStateType s) { return (bits & (guint64{1} << s)) != 0; };
  return {has(ATSPI_STATE_ENABLED), has(ATSPI_STATE_FOCUSED)};
}

Json rectangle_answer(PendingCall& call) {
  MessagePtr reply = call.reply("(iiii)");
  if (!reply) return nullptr;  // also an element without the component interface
  DBusMessageIter iter, box;
  dbus_message_iter_init(reply.get(), &iter);
  dbus_message_iter_recurse(&iter, &box);
  dbus_int32_t v[4] = {0, 0, 0, 0};
  for (auto& x : v) {
    dbus_message_iter_get_basic(&box, &x);
    dbus_message_iter_next(&box);
  }
  // An element that is not laid out reports no usable rectangle.
  if (v[2] < 0 || v[3] < 0 || v[0] == std::numeric_limits<gint>::min()) return nullptr;
  return Json{{"left", v[0]}, {"top", v[1]}, {"width", v[2]}, {"height", v[3]}};
}

// The questions for one element; the properties it has read before are not asked again.
struct ElementCalls {
  PendingCall name, automation_id, attributes, role, state, extents;
};

}  // namespace

Json element_json(const Element& e) { return elements_json({e}).front(); }

std::vector<Json> elements_json(const std::vector<Element>& elements) {
  static const char* const kAccessible = "org.a11y.atspi.Accessible";
  static const char* const kProperties = "org.freedesktop.DBus.Properties";
  // An element listed twice (the focused one is often among the descendants) is asked once.
  std::map<AtspiAccessible*, size_t> first;
  std::vector<ElementCalls> calls(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (!e || !first.emplace(e.get(), i).second) continue;
    AtspiAccessible* acc = e.get();
    auto& cache = e.cache();
    auto& c = calls[i];
    if (!cache.name) c.name = PendingCall(acc, kProperties, "Get", {kAccessible, "Name"});
    if (!cache.automation_id) c.automation_id = PendingCall(acc, kProperties, "Get", {kAccessible, "AccessibleId"});
    if (!cache.class_name) c.attributes = PendingCall(acc, kAccessible, "GetAttributes");
    if (!cache.role) c.role = PendingCall(acc, kAccessible, "GetRole");
    c.state = PendingCall(acc, kAccessible, "GetState");
    c.extents = PendingCall(acc, "org.a11y.atspi.Component", "GetExtents", {}, ATSPI_COORD_TYPE_SCREEN);
  }

  std::vector<Json> out(elements.size());
  auto opt = [](const auto& v) -> Json { return v ? Json(*v) : Json(nullptr); };
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (!e) {
      out[i] = nullptr;
      continue;
    }
    if (const size_t j = first.at(e.get()); j != i) {
      out[i] = out[j];
      continue;
    }
    auto& cache = e.cache();
    auto& c = calls[i];
    if (!cache.name) cache.name = text_property(c.name);
    if (!cache.automation_id) cache.automation_id = text_property(c.automation_id);
    if (!cache.role) cache.role = role_answer(c.role);
    if (!cache.class_name) {
      auto attribute = class_attribute(c.attributes);
      cache.class_name = attribute && *attribute ? *attribute : class_from_role(e.get(), *cache.role);
    }
    const auto [enabled, focused] = enabled_and_focused_answer(c.state);
    Json rect = rectangle_answer(c.extents);
    out[i] = Json{{"name", opt(*cache.name)},
                  {"automation_id", opt(*cache.automation_id)},
                  {"class_name", opt(*cache.class_name)},
                  {"control_type", opt(e.control_type())},
                  {"process_id", opt(e.process_id())},
                  {"is_enabled", opt(enabled)},
                  {"has_keyboard_focus", opt(focused)},
                  {"bounding_rectangle", std::move(rect)}};
  }
  return out;
}

}  // namespace kelvarin::desktop
