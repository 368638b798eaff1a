// Finding the accessibility bus and starting the library on it.
#include <atspi/atspi.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/x11_display.h"

namespace kelvarin::desktop {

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

}  // namespace kelvarin::desktop
