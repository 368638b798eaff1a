// The JSON of many elements from one pipelined batch of D-Bus calls: every question goes out
// before the first answer is awaited.
#include <atspi/atspi.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/control_types.h"
#include "support/json_or_null.h"
#include "support/text.h"

namespace kelvarin::desktop {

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
    out[i] = Json{{"name", json_or_null(*cache.name)},
                  {"automation_id", json_or_null(*cache.automation_id)},
                  {"class_name", json_or_null(*cache.class_name)},
                  {"control_type", json_or_null(e.control_type())},
                  {"process_id", json_or_null(e.process_id())},
                  {"is_enabled", json_or_null(enabled)},
                  {"has_keyboard_focus", json_or_null(focused)},
                  {"bounding_rectangle", std::move(rect)}};
  }
  return out;
}

}  // namespace kelvarin::desktop
