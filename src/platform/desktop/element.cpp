/*
 * Wraps one reference to an accessible object and answers questions about it, with an empty
 * optional or a neutral value where there is no object or a read fails. Name, id, class and role
 * go through a shared cache that is filled on first use, failed reads included, so that later
 * questions cost no further call. Class and control type both build on the cached role, which must
 * therefore be read before they look at it. Process ids are kept per bus name for the whole
 * program, while states, actions, parent and index are asked anew on each call.
 */
#include "platform/desktop/element.h"

#include <atspi/atspi.h>

#include <map>
#include <utility>

#include "platform/desktop/control_types.h"
#include "platform/desktop/g_error_guard.h"
#include "support/text.h"

namespace kelvarin::desktop {

// Created on first use, which a const getter may do because the pointer is mutable. Copies share a
// cache that exists when they are made; copies of an element not yet read each start their own.
Element::Cache& Element::cache() const {
  if (!cache_) cache_ = std::make_shared<Cache>();
  return *cache_;
}

// Each Element owns one reference of its own, matched by the unref in the destructor.
Element::Element(const Element& other) : acc_(other.acc_), cache_(other.cache_) {
  if (acc_) g_object_ref(acc_);
}
// The copy takes its reference first, and after the swap its destructor releases the old one.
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
    // The old reference goes before the pointer is overwritten; the self-assignment check above
    // keeps this from dropping the object being moved.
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

namespace {

// A text property read once per element: `read` is the library's getter for it.
std::optional<std::string> cached_text(AtspiAccessible* acc, std::optional<std::optional<std::string>>& cached,
                                       gchar* (*read)(AtspiAccessible*, GError**)) {
  // The outer optional says whether a read was tried, the inner one whether it gave text. A
  // failure is stored as well, so it is not tried again.
  if (!cached) {
    GErrorGuard err;
    gchar* s = read(acc, err.out());
    cached = owned_text(s, err);
  }
  return *cached;
}

}  // namespace

std::optional<std::string> Element::name() const {
  if (!acc_) return std::nullopt;
  return cached_text(acc_, cache().name, atspi_accessible_get_name);
}

std::optional<std::string> Element::automation_id() const {
  if (!acc_) return std::nullopt;
  return cached_text(acc_, cache().automation_id, atspi_accessible_get_accessible_id);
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
    // The values belong to the table, so the text must have been copied out before this.
    g_hash_table_unref(attrs);
    if (cached) return *cached;
  }
  // Called for its effect: it fills the cached role, without which the dereference on the next
  // line would have no value.
  role();
  cached = class_from_role(acc_, *cache().role);
  return *cached;
}

namespace {
std::optional<int> read_role(AtspiAccessible* acc) {
  GErrorGuard err;
  const AtspiRole r = atspi_accessible_get_role(acc, err.out());
  // A failed read stays distinct from a role of ATSPI_ROLE_INVALID; control_type() gives nothing
  // only for the former.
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
  return std::string("ControlType.") + control_type_of_role(*r);
}

std::optional<int> Element::process_id() const {
  if (!acc_) return std::nullopt;
  // Every element of an application shares its bus connection, and so its process.
  static std::map<std::string, int> by_bus;
  const AtspiObject* obj = reinterpret_cast<const AtspiObject*>(acc_);
  const std::string bus = obj->app && obj->app->bus_name ? obj->app->bus_name : "";
  // Without a bus name the process cannot be told apart from others, so the map is neither
  // searched nor filled.
  if (!bus.empty()) {
    if (auto it = by_bus.find(bus); it != by_bus.end()) return it->second;
  }
  GErrorGuard err;
  const guint pid = atspi_accessible_get_process_id(acc_, err.out());
  // Returns before the map is filled, so a failed read is tried again next time.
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

std::optional<bool> Element::is_enabled() const { return has_state(ATSPI_STATE_ENABLED); }
std::optional<bool> Element::has_keyboard_focus() const { return has_state(ATSPI_STATE_FOCUSED); }

std::string Element::identity() const {
  if (!acc_) return {};
  const AtspiObject* obj = reinterpret_cast<const AtspiObject*>(acc_);
  const char* bus = obj->app && obj->app->bus_name ? obj->app->bus_name : "";
  // Bus ":1.42" and path "/a/7" give ":1.42:/a/7". A missing part is left empty, and an Element
  // without an object gives an empty string.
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
    // A name that cannot be read still takes its place as "", because callers use the position in
    // this list as the action's index.
    out.push_back(owned_text(s, name_err).value_or(""));
  }
  g_object_unref(action);
  return out;
}

Element Element::parent() const {
  if (!acc_) return {};
  GErrorGuard err;
  AtspiAccessible* p = atspi_accessible_get_parent(acc_, err.out());
  // An error can come with an object; its reference is released here since no Element takes it
  // over.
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

}  // namespace kelvarin::desktop
