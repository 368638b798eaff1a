#pragma once
// Shared pieces of the desktop tests: a lock that keeps desktop tests from overlapping on the one
// X display, a GTK test window that reports what reaches it, and independent looks at the desktop
// through X and AT-SPI (the tests never trust the helper's own answers for their checks).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tools/os_tool/os_tool.h"
#include "support/json.h"
#include "support_lib/temp_dir.h"

extern char** environ;

namespace kelvarin::desktop_test {

#define KELVARIN_REQUIRE_DISPLAY()                                                     \
  do {                                                                                 \
    const char* d = std::getenv("DISPLAY");                                            \
    if (!d || !*d)                                                                     \
      GTEST_SKIP() << "no X display (DISPLAY unset): desktop tests need an X server; " \
                      "run them through scripts/with_desktop.sh";                      \
  } while (0)

//! Points the desktop tool at the helper built beside the tests for the life of the object.
struct BuiltHelper : testing::ScopedEnv {
  BuiltHelper() : ScopedEnv("KELVARIN_DESKTOP_HELPER", KELVARIN_DESKTOP_HELPER_PATH) {}
};

//! Holds an exclusive lock per display for the life of a desktop test: tests that move the
//! pointer, type or change the active window must not overlap.
class DesktopLock {
 public:
  DesktopLock() {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none";
    for (auto& c : display) {
      if (c == '/' || c == ':') c = '_';
    }
    fd_ = ::open(("/tmp/kelvarin-desktop-tests" + display + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DesktopLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

//! Waits for a condition, checking it every few milliseconds, until a deadline.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return done();
}

// ---- X, read directly --------------------------------------------------------------------------

inline int x_ignore_errors(Display*, XErrorEvent*) { return 0; }

struct XWin {
  Window id = 0;
  int pid = 0;
  std::string res_class;
};

inline std::vector<unsigned long> x_cardinals(Display* d, Window w, const char* prop, Atom type) {
  std::vector<unsigned long> out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, prop, False), 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32)
      out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    XFree(data);
  }
  return out;
}

inline std::vector<XWin> x_client_windows() {
  std::vector<XWin> out;
  XSetErrorHandler(x_ignore_errors);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  for (unsigned long w : x_cardinals(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    XWin win;
    win.id = w;
    auto pid = x_cardinals(d, w, "_NET_WM_PID", XA_CARDINAL);
    win.pid = pid.empty() ? 0 : static_cast<int>(pid[0]);
    XClassHint hint;
    if (XGetClassHint(d, w, &hint)) {
      win.res_class = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    out.push_back(win);
  }
  XCloseDisplay(d);
  return out;
}

inline int x_active_pid() {
  XSetErrorHandler(x_ignore_errors);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  int pid = 0;
  auto active = x_cardinals(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active.empty() && active[0] != 0) {
    auto p = x_cardinals(d, active[0], "_NET_WM_PID", XA_CARDINAL);
    if (!p.empty()) pid = static_cast<int>(p[0]);
  }
  XCloseDisplay(d);
  return pid;
}

//! Asks the window manager to activate the client window of `pid`.
inline void x_activate(int pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  for (const auto& w : x_client_windows()) {
    if (w.pid != pid) continue;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w.id;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: honoured at once
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }
  XFlush(d);
  XCloseDisplay(d);
}

inline std::pair<int, int> x_screen_size() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {0, 0};
  std::pair<int, int> size{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  XCloseDisplay(d);
  return size;
}

// ---- AT-SPI, read directly ---------------------------------------------------------------------

inline bool atspi_has_state(AtspiAccessible* acc, AtspiStateType state);

//! The accessible of the first element under the windows of process `pid` whose role and name
//! match (an empty name matches any) and that has every state of `states`; the caller unrefs it.
inline AtspiAccessible* atspi_find(int pid, AtspiRole role, const std::string& name,
                                   std::initializer_list<AtspiStateType> states = {}) {
  static bool started = false;
  if (!started) {
    atspi_init();
    started = true;
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  std::function<void(AtspiAccessible*)> walk = [&](AtspiAccessible* acc) {
    if (found) return;
    const gint n = atspi_accessible_get_child_count(acc, nullptr);
    for (gint i = 0; i < n && !found; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(acc, i, nullptr);
      if (!child) continue;
      gchar* child_name = atspi_accessible_get_name(child, nullptr);
      bool hit =
          atspi_accessible_get_role(child, nullptr) == role && (name.empty() || (child_name && name == child_name));
      for (auto state : states) hit = hit && atspi_has_state(child, state);
      g_free(child_name);
      if (hit) {
        found = child;
        return;
      }
      walk(child);
      g_object_unref(child);
    }
  };
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (static_cast<int>(atspi_accessible_get_process_id(app, nullptr)) == pid) walk(app);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

inline bool atspi_has_state(AtspiAccessible* acc, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(acc);
  const bool has = set && atspi_state_set_contains(set, state);
  if (set) g_object_unref(set);
  return has;
}

inline std::string atspi_text(AtspiAccessible* acc) {
  AtspiText* t = atspi_accessible_get_text_iface(acc);
  if (!t) return {};
  gchar* s = atspi_text_get_text(t, 0, -1, nullptr);
  std::string out = s ? s : "";
  g_free(s);
  g_object_unref(t);
  return out;
}

//! Waits until the window manager and the accessibility bus are up. scripts/with_desktop.sh
//! starts the tests only once both are, and starts openbox again if it ends, so a short wait
//! covers a restart; a desktop that is not there fails each test in seconds, not minutes.
inline bool wait_for_desktop() {
  static bool ready = false;
  if (ready) return true;
  const bool wm = eventually(
      [] {
        XSetErrorHandler(x_ignore_errors);
        Display* d = XOpenDisplay(nullptr);
        if (!d) return false;
        // The property outlives a window manager that was killed: its check window must exist too.
        auto check = x_cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        XWindowAttributes attributes;
        const bool has = !check.empty() && XGetWindowAttributes(d, check[0], &attributes) != 0;
        XCloseDisplay(d);
        return has;
      },
      std::chrono::seconds(15));
  const bool bus = eventually(
      [] {
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session) return false;
        GVariant* reply =
            g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(session);
        gboolean owned = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &owned);
          g_variant_unref(reply);
        }
        return owned == TRUE;
      },
      std::chrono::seconds(15));
  ready = wm && bus;
  if (!wm) ADD_FAILURE() << "no window manager holds the display (run desktop tests through scripts/with_desktop.sh)";
  if (!bus) ADD_FAILURE() << "the accessibility bus (org.a11y.Bus) did not come up";
  return ready;
}

// ---- a child program with its output read line by line -----------------------------------------

class Child {
 public:
  Child(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0].c_str(), &fa, &attr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }

  //! The next line of output, or nothing when none came before the deadline.
  std::optional<std::string> next_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string buffer_;
};

//! The GTK test window: a "Press Me" button, an entry named "Search", a "Dark mode" check box and
//! a pad that reports clicks and wheel turns. Its events arrive as JSON objects.
class TestWindow {
 public:
  explicit TestWindow(const std::string& title = "Kelvarin Test Window")
      : desktop_ready_(wait_for_desktop()),
        child_(
            {"/usr/bin/python3", std::string(KELVARIN_SOURCE_DIR) + "/tests/platform/desktop/test_window.py", title}) {
    auto ready = next_event([](const Json& e) { return e.value("event", "") == "ready"; }, std::chrono::seconds(30));
    if (!ready) return;
    pad_x_ = (*ready)["pad_x"].get<int>();
    pad_y_ = (*ready)["pad_y"].get<int>();
    if (!eventually([&] { return x_active_pid() == pid(); }, std::chrono::seconds(1))) x_activate(pid());
    active_ = eventually([&] { return x_active_pid() == pid(); });
    // The toolkit registers with the accessibility bus a moment after mapping.
    accessible_ = eventually([&] {
      AtspiAccessible* w = atspi_find(pid(), ATSPI_ROLE_PUSH_BUTTON, "Press Me");
      if (w) g_object_unref(w);
      return w != nullptr;
    });
  }

  bool ok() const { return desktop_ready_ && pad_x_ >= 0 && active_ && accessible_; }
  int pid() const { return child_.pid(); }
  int pad_x() const { return pad_x_; }
  int pad_y() const { return pad_y_; }

  //! The first event for which `match` holds, skipping others, or nothing before the deadline.
  std::optional<Json> next_event(const std::function<bool(const Json&)>& match,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = child_.next_line(left);
      if (!line) return std::nullopt;
      Json e = Json::parse(*line, nullptr, false);
      if (!e.is_discarded() && match(e)) return e;
    }
  }
  std::optional<Json> next_event_named(const std::string& name,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return next_event([&](const Json& e) { return e.value("event", "") == name; }, limit);
  }

 private:
  bool desktop_ready_;
  Child child_;
  int pad_x_ = -1, pad_y_ = -1;
  bool active_ = false;
  bool accessible_ = false;
};

//! A test that has the display to itself and runs the built helper; with a window, the test
//! window is up, active and accessible before the test starts.
class DesktopTest : public ::testing::Test {
 protected:
  explicit DesktopTest(bool with_window = false) : with_window_(with_window) {}

  void SetUp() override {
    KELVARIN_REQUIRE_DISPLAY();
    lock_ = std::make_unique<DesktopLock>();
    if (!with_window_) return;
    window_ = std::make_unique<TestWindow>();
    ASSERT_TRUE(window_->ok()) << "the test window did not come up active and accessible";
  }
  //! The tool's answer; a refusal fails the test and answers nothing.
  std::optional<std::string> answer(const Json& input) {
    auto r = run_os_tool(input);
    EXPECT_TRUE(r) << (r ? "" : tool_error_message(r.error()));
    if (!r) return std::nullopt;
    return *r;
  }
  //! The answer as text ("" after a refusal).
  std::string call_text(const Json& input) { return answer(input).value_or(""); }
  //! The answer as JSON (null after a refusal).
  Json call(const Json& input) {
    auto text = answer(input);
    return text ? Json::parse(*text) : Json();
  }

  BuiltHelper helper_;
  std::unique_ptr<DesktopLock> lock_;
  std::unique_ptr<TestWindow> window_;

 private:
  bool with_window_;
};

}  // namespace kelvarin::desktop_test
