// Synthesized pointer and keyboard input through XTest.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/desktop/commands.h"
#include "platform/desktop/own_windows.h"
#include "platform/desktop/x11_display.h"
#include "support/lazy_library.h"
#include "support/text.h"

namespace kelvarin::desktop {

namespace {

const char* kSimulationFailed = "simulating input failed: (";
const char* kInvalidInput = "you tried to simulate invalid input: (";
constexpr long kMaxScrollNotches = 500;

// Virtual-key codes of the named keys, as the engine sends them, and their X key symbols.
KeySym keysym_of_vk(int vk) {
  static const std::map<int, KeySym> table = {
      {0x11, XK_Control_L}, {0x12, XK_Alt_L},  {0x10, XK_Shift_L},   {0x5B, XK_Super_L}, {0x0D, XK_Return},
      {0x09, XK_Tab},       {0x1B, XK_Escape}, {0x08, XK_BackSpace}, {0x2E, XK_Delete},  {0x20, XK_space},
      {0x26, XK_Up},        {0x28, XK_Down},   {0x25, XK_Left},      {0x27, XK_Right},   {0x24, XK_Home},
      {0x23, XK_End},       {0x21, XK_Prior},  {0x22, XK_Next}};
  if (vk >= 0x70 && vk <= 0x7B) return XK_F1 + static_cast<KeySym>(vk - 0x70);
  auto it = table.find(vk);
  return it == table.end() ? NoSymbol : it->second;
}

KeySym keysym_of_char(uint32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000 | cp;
}

// The XTest functions, loaded by this command alone.
struct XTest {
  KELVARIN_LAZY_FUNCTION(XTestFakeButtonEvent);
  KELVARIN_LAZY_FUNCTION(XTestFakeKeyEvent);
  KELVARIN_LAZY_FUNCTION(XTestFakeMotionEvent);
  KELVARIN_LAZY_FUNCTION(XTestQueryExtension);
};

const XTest* xtest() {
  static XTest x;
  static const bool ok =
      load_functions("libXtst.so.6",
                     {KELVARIN_LAZY_SLOT(x, XTestFakeButtonEvent), KELVARIN_LAZY_SLOT(x, XTestFakeKeyEvent),
                      KELVARIN_LAZY_SLOT(x, XTestFakeMotionEvent), KELVARIN_LAZY_SLOT(x, XTestQueryExtension)})
          .has_value();
  return ok ? &x : nullptr;
}

// `before` is asked before every key press, button press, pointer move and wheel notch: false
// stops the input there. `landed` is asked after each typed character: false means it went to
// whatever took it from the destination, so it is not counted. Releases always go out, so no key
// is left held.
struct EventGate {
  std::function<bool()> before;
  std::function<bool()> landed;
};

class XTestDriver {
 public:
  XTestDriver(const XTest& x, Display* d, EventGate gate) : x_(x), d_(d), gate_(std::move(gate)) {
    XDisplayKeycodes(d_, &min_keycode_, &max_keycode_);
  }
  ~XTestDriver() {
    release_server();
    // Keys still held after a failure are released in the order they were pressed.
    for (KeyCode k : held_) x_.XTestFakeKeyEvent(d_, k, False, CurrentTime);
    XSync(d_, False);
  }

  std::optional<std::string> move(int x, int y) {
    const int w = DisplayWidth(d_, DefaultScreen(d_)), h = DisplayHeight(d_, DefaultScreen(d_));
    if (w == 0 || h == 0) return std::string(kSimulationFailed) + "could not get the dimensions of the screen)";
    if (!pass()) return kRefused;
    x_.XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
    return flush();
  }

  std::optional<std::string> click(unsigned button) {
    if (!pass()) return kRefused;
    x_.XTestFakeButtonEvent(d_, button, True, CurrentTime);
    x_.XTestFakeButtonEvent(d_, button, False, CurrentTime);
    return flush();
  }

  std::optional<std::string> scroll(int amount, bool horizontal) {
    // One wheel notch is one press and release of the wheel button. Where one wheel event
    // carries any distance, X needs an event pair per notch, so a huge amount would flood the
    // server for minutes; past kMaxScrollNotches more notches would scroll no further anyway.
    const unsigned button = horizontal ? (amount < 0 ? 6 : 7) : (amount < 0 ? 4 : 5);
    const long notches =
        std::min(amount < 0 ? -static_cast<long>(amount) : static_cast<long>(amount), kMaxScrollNotches);
    for (long i = 0; i < notches; ++i) {
      if (!pass()) return kRefused;
      x_.XTestFakeButtonEvent(d_, button, True, CurrentTime);
      x_.XTestFakeButtonEvent(d_, button, False, CurrentTime);
    }
    return flush();
  }

  std::optional<std::string> key(KeySym sym, bool down, bool up, bool typed = false) {
    auto code = keycode_for(sym, false);
    if (!code) return std::string(kSimulationFailed) + "no key of the keyboard produces that character)";
    if (down) {
      if (!pass()) return kRefused;
      x_.XTestFakeKeyEvent(d_, *code, True, CurrentTime);
      if (!up) held_.push_back(*code);
    }
    if (up) {
      x_.XTestFakeKeyEvent(d_, *code, False, CurrentTime);
      if (!down) {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
          if (*it == *code) {
            held_.erase(it);
            break;
          }
        }
      }
    }
    if (typed && !landed()) return kRefused;
    return flush();
  }

  std::optional<std::string> text(const std::string& s) {
    if (s.find('\0') != std::string::npos) return std::string(kInvalidInput) + "the text contained a null byte)";
    for (uint32_t cp : text::code_points(s)) {
      if (cp == '\t' || cp == '\n') {
        if (auto err = key(cp == '\t' ? XK_Tab : XK_Return, true, true, true)) return err;
        ++typed_;
        continue;
      }
      const KeySym sym = keysym_of_char(cp);
      auto code = keycode_for(sym, true);
      if (!code) return std::string(kSimulationFailed) + "no free key code for the character)";
      const bool shifted = level_of(*code, sym) == 1;
      const KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
      if (!pass()) return kRefused;
      if (shifted) x_.XTestFakeKeyEvent(d_, shift, True, CurrentTime);
      x_.XTestFakeKeyEvent(d_, *code, True, CurrentTime);
      x_.XTestFakeKeyEvent(d_, *code, False, CurrentTime);
      if (shifted) x_.XTestFakeKeyEvent(d_, shift, False, CurrentTime);
      if (!landed()) return kRefused;
      ++typed_;
    }
    return flush();
  }

  //! The characters of text operations that went out.
  size_t typed() const { return typed_; }
  static constexpr const char* kRefused = "refused";

 private:
  // Every event is checked against what holds the display now, so the events before it must have
  // reached the server first. The server is held from the check until the event has been handed
  // out: no other client (a window manager switching windows, a program setting the focus) can
  // move the focus or take a grab between the two. XTest events are delivered while the request
  // is processed, so after XSync the event went wherever the focus was then.
  bool pass() {
    release_server();
    XGrabServer(d_);
    holding_ = true;
    XSync(d_, False);
    if (!gate_.before || gate_.before()) return true;
    release_server();
    return false;
  }

  // Whether the character just sent reached the destination: the focus is still there and no
  // grab of a key of ours took it; read while the server is still held.
  bool landed() {
    XSync(d_, False);
    const bool ok = !gate_.landed || gate_.landed();
    release_server();
    return ok;
  }

  void release_server() {
    if (!holding_) return;
    holding_ = false;
    XUngrabServer(d_);
    XSync(d_, False);
  }

  std::optional<std::string> flush() {
    release_server();
    XSync(d_, False);
    return std::nullopt;
  }

  int level_of(KeyCode code, KeySym sym) {
    for (int level = 0; level < 2; ++level) {
      if (XkbKeycodeToKeysym(d_, code, 0, level) == sym) return level;
    }
    return -1;
  }

  // The key that types `sym` at its first or shifted level; with `remap`, a spare key code is
  // given the symbol when no key has it (characters the layout lacks).
  std::optional<KeyCode> keycode_for(KeySym sym, bool remap) {
    if (sym == NoSymbol) return std::nullopt;
    if (auto it = scratch_.find(sym); it != scratch_.end()) return it->second;
    const KeyCode code = XKeysymToKeycode(d_, sym);
    if (code != 0 && level_of(code, sym) >= 0) return code;
    if (!remap) return code != 0 ? std::optional<KeyCode>(code) : remap_spare(sym);
    return remap_spare(sym);
  }

  // Gives a spare key code the symbol. The mapping is left in place afterwards: toolkits read the
  // keyboard map from the server when they translate a key, which may be after this helper has
  // gone, so restoring it would turn the typed characters into nothing. Spare codes are reused:
  // a code that already carries the symbol is found by the lookup above, and when none is free
  // any code that carries one of these single-symbol mappings is taken over.
  std::optional<KeyCode> remap_spare(KeySym sym) {
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d_, static_cast<KeyCode>(min_keycode_), max_keycode_ - min_keycode_ + 1, &per);
    if (!map) return std::nullopt;
    auto used_now = [&](int code) {
      for (const auto& [s, c] : scratch_) {
        if (c == code) return true;
      }
      return false;
    };
    auto at = [&](int code, int i) { return map[(code - min_keycode_) * per + i]; };
    std::optional<KeyCode> spare, reusable;
    for (int code = max_keycode_; code >= min_keycode_ && !spare; --code) {
      if (used_now(code)) continue;
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && at(code, i) == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(code);
      const bool ours = per >= 2 && (at(code, 0) & 0xFF000000) == 0x01000000 && at(code, 0) == at(code, 1);
      if (ours && !reusable) reusable = static_cast<KeyCode>(code);
    }
    XFree(map);
    if (!spare) spare = reusable;
    if (!spare) return std::nullopt;
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(d_, *spare, 2, syms, 1);
    XSync(d_, False);
    scratch_[sym] = *spare;
    return spare;
  }

  const XTest& x_;
  Display* d_;
  EventGate gate_;
  bool holding_ = false;
  size_t typed_ = 0;
  int min_keycode_ = 8, max_keycode_ = 255;
  std::vector<KeyCode> held_;
  std::map<KeySym, KeyCode> scratch_;
};

std::optional<KeySym> key_of(const Json& key) {
  if (!key.is_object()) return std::nullopt;
  if (key.contains("vk")) {
    const KeySym sym = keysym_of_vk(key["vk"].get<int>());
    return sym == NoSymbol ? std::nullopt : std::optional<KeySym>(sym);
  }
  if (key.contains("char")) {
    const auto cps = text::code_points(key["char"].get<std::string>());
    if (cps.size() != 1) return std::nullopt;
    return keysym_of_char(cps[0]);
  }
  return std::nullopt;
}

// The window an input burst must reach, and the check that it does: before the first event the
// window is made the receiver (activated or raised, when asked) and seen to be it ("left" when it
// no longer is: nothing was sent); before every later event and after the last, nothing may have
// moved the focus or the stack in between ("moved"; a typed character is checked again after it
// went out and counted only then). An open popup or menu at the point ("popup") or a grab of another client
// ("grabbed") takes the events whatever has the focus, so none goes out while one stands.
class DestinationCheck {
 public:
  DestinationCheck(const XDisplay& display, const Json& spec)
      : display_(display), d_(display.get()), kind_(spec.value("kind", std::string("keys"))) {
    target_.id = static_cast<Window>(spec.value("id", uint64_t{0}));
    x_ = spec.value("x", 0);
    y_ = spec.value("y", 0);
    activate_ = spec.value("activate", false);
  }

  bool keys() const { return kind_ == "keys"; }

  //! Null when the destination receives the events now; else the failure's answer.
  std::optional<Json> before() {
    if (kind_ == "keys") {
      XSelectInput(d_, target_.id, FocusChangeMask | StructureNotifyMask);
      drain();
    }
    if (receives()) return watch();
    if (auto held = held_elsewhere()) return held;
    if (!activate_ || target_.id == 0) return failure(activate_ ? "not_receiving" : "left");
    display_.activate(target_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (!receives()) {
      if (std::chrono::steady_clock::now() > until) return failure("not_receiving");
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return watch();
  }

  //! The same after the burst went out, and before each of its events after the first.
  //! `before_event`: another event follows, so a popup or a grab that now stands stops it; after
  //! the last event they do not count (a click may open a menu, a hotkey start a switcher).
  std::optional<Json> after(bool before_event = false) {
    XSync(d_, False);
    XEvent ev;
    bool left = false, grabbed = false;
    while (XCheckWindowEvent(d_, target_.id, FocusChangeMask | StructureNotifyMask, &ev)) {
      // Another client's keyboard grab (a menu opening, the window manager's switcher) reaches
      // the focused window as a FocusOut of the grab's mode: the focus stays, the keys go there.
      const bool grab = ev.type == FocusOut && (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab);
      if (ev.type == FocusOut && ev.xfocus.detail != NotifyInferior && !grab) left = true;
      if (ev.type == FocusOut && ev.xfocus.mode == NotifyGrab) grabbed = true;
      if (ev.type == UnmapNotify || ev.type == DestroyNotify) left = true;
    }
    if (left || !receives()) return failure("moved");
    if (auto own = became_own()) return own;
    if (grabbed && kind_ == "keys")
      return Json{{"ok", false}, {"check", "grabbed"}, {"grab", "keyboard"}, {"window", window_json(receiver())}};
    // Between events no grab is tried: a grab of our own would tell the destination it lost the
    // focus for a moment, which browsers take as a blur of the page.
    return before_event ? held_elsewhere(true) : std::nullopt;
  }

 private:
  void drain() {
    XSync(d_, False);
    XEvent ev;
    while (XCheckWindowEvent(d_, target_.id, FocusChangeMask | StructureNotifyMask, &ev)) {
    }
  }

  // Focus changes of the activation itself are behind us once the window is seen to receive.
  std::optional<Json> watch() {
    if (kind_ == "keys") {
      drain();
      if (!receives()) return failure("left");
    }
    if (auto own = became_own()) return own;
    auto held = held_elsewhere();
    // The focus events of our own trial grab are not a change.
    if (kind_ == "keys") drain();
    return held;
  }

  // The destination itself may come to show Kelvarin (a tab of its brought to the front).
  std::optional<Json> became_own() const {
    const auto now = receiver();
    if (now && now->id == target_.id && is_own_window(*now)) return failure("became_own");
    return std::nullopt;
  }

  // A popup over the point or another client's grab: the events would go there. Between events
  // only the popups are looked for here (a grab then shows in the focus events; one during a
  // pointer action is the destination's own answer to the press before).
  std::optional<Json> held_elsewhere(bool between_events = false) const {
    if (kind_ != "keys") {
      const auto at = kind_ == "pointer" ? display_.pointer() : std::optional<std::pair<int, int>>({x_, y_});
      if (at)
        if (auto popup = display_.popup_at(at->first, at->second))
          return Json{{"ok", false}, {"check", "popup"}, {"window", window_json(popup)}};
    }
    if (between_events) return std::nullopt;
    if (auto grab = display_.grabbed(true, true))
      return Json{{"ok", false}, {"check", "grabbed"}, {"grab", *grab}, {"window", window_json(receiver())}};
    return std::nullopt;
  }

  std::optional<TopWindow> receiver() const {
    if (kind_ == "keys") return display_.focused_window();
    if (kind_ == "pointer") {
      const auto at = display_.pointer();
      return at ? display_.window_at(at->first, at->second) : std::nullopt;
    }
    return display_.window_at(x_, y_);
  }

  // Destination 0 is the bare desktop: no window may be there.
  bool receives() const {
    const auto now = receiver();
    return target_.id == 0 ? !now : now && now->id == target_.id;
  }

  Json failure(const char* check) const {
    return Json{{"ok", false}, {"check", check}, {"window", window_json(receiver())}};
  }

  const XDisplay& display_;
  Display* d_;
  std::string kind_;
  TopWindow target_;
  int x_ = 0, y_ = 0;
  bool activate_ = false;
};

// The operator's hold (Pause, Emergency Stop), named by the engine: it stands as a file.
bool halted() {
  const char* file = std::getenv("KELVARIN_HALT_FILE");
  return file && *file && ::access(file, F_OK) == 0;
}

}  // namespace

CommandResult input_command(const std::string& request_json) {
  const Json request = Json::parse(request_json, nullptr, false);
  // A plain list of operations goes wherever the events land; an object names its destination.
  const Json& ops = request.is_object() ? request["ops"] : request;
  if (!ops.is_array()) return fail("the input operations are not a JSON list");
  // The connection every check reads through: the driver holds the server while it checks, and
  // a second connection of ours would wait for it.
  const XDisplay& display = XDisplay::shared();
  if (!display.ok()) return to_compact(Json{{"ok", false}, {"init_error", display.open_error()}});
  const XTest* x = xtest();
  if (!x) return to_compact(Json{{"ok", false}, {"init_error", "cannot load the XTest library (libXtst.so.6)"}});
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!x->XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return to_compact(Json{{"ok", false}, {"init_error", "the X server has no XTEST extension"}});
  }
  std::optional<DestinationCheck> check;
  if (request.is_object() && request.contains("destination") && request["destination"].is_object())
    check.emplace(display, request["destination"]);
  if (halted()) return to_compact(Json{{"ok", false}, {"check", "halted"}, {"typed", 0}});
  if (check)
    if (auto refused = check->before()) {
      (*refused)["typed"] = 0;
      return to_compact(*refused);
    }
  std::optional<Json> stopped;
  // A pointer's first event is what brings it to the destination, so that one is checked by
  // before() alone; keys are checked from the first, as the focus may move right after it.
  bool first = !check || !check->keys();
  EventGate gate;
  gate.before = [&] {
    if (halted()) {
      stopped = Json{{"ok", false}, {"check", "halted"}};
    } else if (check && !first) {
      stopped = check->after(true);
    }
    first = false;
    return !stopped;
  };
  gate.landed = [&] {
    if (check && check->keys()) stopped = check->after();
    return !stopped;
  };
  XTestDriver driver(*x, display.get(), std::move(gate));
  for (size_t step = 0; step < ops.size(); ++step) {
    const Json& op = ops[step];
    const std::string kind = op.value("op", std::string());
    std::optional<std::string> error;
    if (kind == "move") {
      error = driver.move(op.value("x", 0), op.value("y", 0));
    } else if (kind == "click") {
      error = driver.click(op.value("button", std::string("left")) == "right" ? 3 : 1);
    } else if (kind == "scroll") {
      error = driver.scroll(op.value("amount", 0), op.value("axis", std::string()) == "horizontal");
    } else if (kind == "key_down" || kind == "key_up" || kind == "key_click") {
      auto sym = key_of(op.value("key", Json()));
      if (!sym) {
        error = std::string(kInvalidInput) + "unknown key)";
      } else {
        error = driver.key(*sym, kind != "key_up", kind != "key_down");
      }
    } else if (kind == "text") {
      error = driver.text(op.value("text", std::string()));
    } else {
      error = std::string(kInvalidInput) + "unknown operation " + kind + ")";
    }
    if (stopped) {
      (*stopped)["typed"] = driver.typed();
      return to_compact(*stopped);
    }
    if (error) return to_compact(Json{{"ok", false}, {"step", step}, {"error", *error}});
  }
  if (check)
    if (auto moved = check->after()) {
      (*moved)["typed"] = driver.typed();
      return to_compact(*moved);
    }
  return to_compact(Json{{"ok", true}});
}

}  // namespace kelvarin::desktop
