/*
 * Reads the window manager's published state and live window geometry from the X server, and can
 * ask the window manager to activate a window. Window ids come from root window properties or the
 * server's own window tree, and describe() turns each reported id into a TopWindow. describe()
 * itself does not test the connection, so its callers return early when display_ is null. Every
 * answer is a snapshot: a window can move or vanish between two calls, and a failed read then
 * shows up as an empty field or result, not as an error.
 */
#include "platform/desktop/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <set>

#include "support/text.h"

namespace kelvarin::desktop {

namespace {

// Windows vanish between listing and reading; such errors are expected and ignored.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Owns the buffer Xlib allocates for one property read and frees it on scope exit. Use a fresh
// instance for each read: a second read into the same one would overwrite the pointer and leak the
// first buffer, and a copy would free it twice.
struct Property {
  unsigned char* data = nullptr;
  unsigned long count = 0;
  Atom type = None;
  int format = 0;
  ~Property() {
    if (data) XFree(data);
  }
};

// True does not promise any items: an empty property, or one of another type than asked for, can
// come back with a count of zero. Callers therefore check format and count before they index the
// data.
bool read_property(Display* d, Window w, const char* name, Atom req_type, Property& out) {
  // With only-if-exists set, a name no client has ever interned gives None, so no window can carry
  // the property and the read is skipped.
  const Atom atom = XInternAtom(d, name, True);
  if (atom == None) return false;
  unsigned long after = 0;
  // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB; anything beyond that is cut
  // off, as `after` is not looked at.
  const int rc = XGetWindowProperty(d, w, atom, 0, 1 << 20, False, req_type, &out.type, &out.format, &out.count, &after,
                                    &out.data);
  return rc == Success && out.data != nullptr && out.type != None;
}

// Accepts bytes 0x20 to 0x7e only, so a tab or an accented Latin-1 letter such as 0xe9 sends the
// title through Xlib's conversion. An empty value passes.
bool plain_ascii(const XTextProperty& prop) {
  if (prop.format != 8 || prop.encoding != XA_STRING) return false;
  for (unsigned long i = 0; i < prop.nitems; ++i) {
    if (prop.value[i] < 0x20 || prop.value[i] > 0x7e) return false;
  }
  return true;
}

}  // namespace

XDisplay::XDisplay() {
  // The handler is process-wide, not tied to this connection. Xlib's default one ends the process
  // on a protocol error, so without this a window closing in mid-read would be fatal.
  XSetErrorHandler(ignore_x_errors);
  const char* name = std::getenv("DISPLAY");
  if (name && *name) display_ = XOpenDisplay(name);
}

const XDisplay& XDisplay::shared() {
  // Opened once and kept until the process exits; a failed open is kept too, so later calls do not
  // try again.
  static const XDisplay display;
  return display;
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

// Looks at DISPLAY, not at the connection, so the text means something only when ok() is false.
std::string XDisplay::open_error() const {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return "no X display (DISPLAY is not set)";
  return std::string("cannot open X display '") + name + "'";
}

// Each property is read independently, and one that fails leaves its field at the default. A
// window that has already gone still yields an entry with its id.
TopWindow XDisplay::describe(Window w) const {
  TopWindow info;
  info.id = w;
  Property utf8;
  // Created if missing, because None has the same value as AnyPropertyType and would make the read
  // below accept any type.
  const Atom utf8_string = XInternAtom(display_, "UTF8_STRING", False);
  if (read_property(display_, w, "_NET_WM_NAME", utf8_string, utf8) && utf8.format == 8) {
    info.title.assign(reinterpret_cast<const char*>(utf8.data), utf8.count);
  } else {
    XTextProperty prop{};
    if (XGetWMName(display_, w, &prop) && prop.value) {
      if (plain_ascii(prop)) {
        // Plain ASCII reads the same in every encoding; converting it through Xlib would first
        // load the locale's conversion tables, the slowest part of listing the windows.
        info.title.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
      } else {
        char** list = nullptr;
        int n = 0;
        // A positive result counts characters that could not be converted, yet the list is still
        // usable; only negative values are errors.
        if (Xutf8TextPropertyToTextList(display_, &prop, &list, &n) >= Success && n > 0 && list) {
          info.title = list[0];
          XFreeStringList(list);
        }
      }
      XFree(prop.value);
    }
  }
  // The bytes come from another client and need not be valid UTF-8, so they are sanitized before
  // characters are counted for the cut.
  info.title = text::take_chars(text::sanitize_utf8(info.title), 1023);
  Property type;
  if (read_property(display_, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, type) && type.format == 32 && type.count >= 1) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit systems, so they must be
    // read as unsigned long and not as uint32_t. Only the first listed type is used.
    if (char* name = XGetAtomName(display_, static_cast<Atom>(reinterpret_cast<unsigned long*>(type.data)[0]))) {
      std::string full = name;
      XFree(name);
      constexpr std::string_view kPrefix = "_NET_WM_WINDOW_TYPE_";
      // _NET_WM_WINDOW_TYPE_DIALOG becomes "dialog"; an atom without the prefix leaves the type
      // empty.
      if (full.starts_with(kPrefix)) info.type = text::to_lower(full.substr(kPrefix.size()));
    }
  }
  Property pid;
  if (read_property(display_, w, "_NET_WM_PID", XA_CARDINAL, pid) && pid.format == 32 && pid.count >= 1) {
    info.pid = static_cast<int>(reinterpret_cast<unsigned long*>(pid.data)[0]);
  }
  return info;
}

std::optional<TopWindow> XDisplay::active_window() const {
  if (!display_) return std::nullopt;
  Property p;
  if (!read_property(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, p) || p.format != 32 ||
      p.count < 1) {
    return std::nullopt;
  }
  const Window w = static_cast<Window>(reinterpret_cast<unsigned long*>(p.data)[0]);
  // The property can exist and hold 0 while no window is active.
  if (w == 0) return std::nullopt;
  return describe(w);
}

std::vector<TopWindow> XDisplay::client_windows() const {
  std::vector<TopWindow> out;
  if (!display_) return out;
  Property p;
  if (!read_property(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW, p) || p.format != 32)
    return out;
  const auto* ids = reinterpret_cast<unsigned long*>(p.data);
  for (unsigned long i = 0; i < p.count; ++i) out.push_back(describe(static_cast<Window>(ids[i])));
  return out;
}

std::vector<TopWindow> XDisplay::stacking() const {
  std::vector<TopWindow> out;
  if (!display_) return out;
  Property p;
  if (!read_property(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, p) ||
      p.format != 32)
    return out;
  const auto* ids = reinterpret_cast<unsigned long*>(p.data);
  for (unsigned long i = 0; i < p.count; ++i) {
    const auto w = static_cast<Window>(ids[i]);
    XWindowAttributes attrs{};
    // Drops windows that vanished since the list was read, and unmapped ones such as minimized
    // windows, which cannot be hit at any point.
    if (!XGetWindowAttributes(display_, w, &attrs) || attrs.map_state != IsViewable) continue;
    out.push_back(describe(w));
  }
  return out;
}

bool XDisplay::contains(const TopWindow& w, int x, int y) const {
  if (!display_) return false;
  const Window root = DefaultRootWindow(display_);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display_, w.id, &attrs)) return false;
  int left = 0, top = 0;
  Window child = 0;
  // attrs.x and attrs.y are relative to the parent, which is often the window manager's frame, so
  // the window's own origin is translated to root coordinates instead.
  if (!XTranslateCoordinates(display_, w.id, root, 0, 0, &left, &top, &child)) return false;
  long frame[4] = {0, 0, 0, 0};  // left, right, top, bottom decorations of the window manager
  Property extents;
  if (read_property(display_, w.id, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents) && extents.format == 32 &&
      extents.count >= 4) {
    for (int k = 0; k < 4; ++k) frame[k] = static_cast<long>(reinterpret_cast<unsigned long*>(extents.data)[k]);
  }
  // Right and bottom edges are exclusive: with left 100, width 800 and side frames of 2, x matches
  // from 98 to 901.
  return x >= left - frame[0] && x < left + attrs.width + frame[1] && y >= top - frame[2] &&
         y < top + attrs.height + frame[3];
}

bool XDisplay::lies_at(const TopWindow& w, int left, int top, int width, int height, int slack) const {
  if (!display_) return false;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display_, w.id, &attrs)) return false;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, w.id, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) return false;
  long frame[4] = {0, 0, 0, 0};
  Property extents;
  if (read_property(display_, w.id, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents) && extents.format == 32 &&
      extents.count >= 4) {
    for (int k = 0; k < 4; ++k) frame[k] = static_cast<long>(reinterpret_cast<unsigned long*>(extents.data)[k]);
  }
  // Both directions are tested, so the difference may be at most slack either way, and slack 0
  // demands equality.
  const auto near = [slack](long a, long b) { return a - b <= slack && b - a <= slack; };
  // Compares edges, not sizes, so offsets add up: with slack 2, a window 2 pixels too far right
  // and 1 too wide fails on its right edge, 3 pixels off.
  const auto matches = [&](long l, long t, long r, long b) {
    return near(l, left) && near(t, top) && near(r, static_cast<long>(left) + width) &&
           near(b, static_cast<long>(top) + height);
  };
  // The four edges must all fit the bare window or all fit the framed one; a mix of the two does
  // not count.
  return matches(x, y, x + attrs.width, y + attrs.height) ||
         matches(x - frame[0], y - frame[2], x + attrs.width + frame[1], y + attrs.height + frame[3]);
}

std::optional<TopWindow> XDisplay::window_at(int x, int y) const {
  // The stacking list runs from bottom to top: the first hit from its end is the window on top.
  const auto stack = stacking();
  // contains() asks the server for the geometry again, so each window is tested where it is now.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (contains(*it, x, y)) return *it;
  return std::nullopt;
}

std::optional<TopWindow> XDisplay::popup_at(int x, int y) const {
  if (!display_) return std::nullopt;
  Window root_return = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<TopWindow> found;
  // Children of the root run from the bottom to the top; the first shown one at the point from the
  // top is what the pointer meets there.
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes a{};
    // InputOnly windows draw nothing and are passed over, though they can lie on top.
    if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput)
      continue;
    // For children of the root these coordinates are already on the root, at the border's outer
    // corner. Width excludes the border, hence twice its width: a.x 10, width 100 and border 1
    // cover x from 10 to 111.
    if (x < a.x || y < a.y || x >= a.x + a.width + 2 * a.border_width || y >= a.y + a.height + 2 * a.border_width)
      continue;
    // Only the topmost hit counts: if it is an ordinary window or a frame, the search ends with
    // nothing, even with a popup beneath it.
    if (a.override_redirect) found = describe(children[i]);
    break;
  }
  if (children) XFree(children);
  return found;
}

std::optional<std::string> XDisplay::grabbed(bool keyboard, bool pointer) const {
  if (!display_) return std::nullopt;
  const Window root = DefaultRootWindow(display_);
  if (keyboard) {
    const int got = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // Ungrabbing is only buffered by Xlib; the XSync after it makes the server let go before this
    // returns, so input is not held up by the trial.
    if (got == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    // Other failures, such as GrabNotViewable, do not show that another client holds the device
    // and are not reported.
    if (got == AlreadyGrabbed || got == GrabFrozen) return std::string("keyboard");
  }
  if (pointer) {
    const int got = XGrabPointer(display_, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (got == GrabSuccess) XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    if (got == AlreadyGrabbed || got == GrabFrozen) return std::string("pointer");
  }
  return std::nullopt;
}

void XDisplay::activate(const TopWindow& w) const {
  if (!display_) return;
  const Window root = DefaultRootWindow(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.id;
  e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // the request comes from a pager: the user's own choice
  e.xclient.data.l[1] = CurrentTime;
  // Sent to the root with the substructure masks, which is where a window manager listens for such
  // requests.
  XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // Waits for the server to process the message, not for the window manager to act on it; a caller
  // that needs the focus must poll for it, as DestinationCheck::before() does.
  XSync(display_, False);
}

std::optional<TopWindow> XDisplay::focused_window() const {
  if (!display_) return std::nullopt;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // PointerRoot is a special value, not a window id, so it must be handled before the walk up the
  // tree.
  if (focus == PointerRoot) {
    // Keys go to whatever window the pointer is over.
    const auto at = pointer();
    return at ? window_at(at->first, at->second) : std::nullopt;
  }
  if (focus == None) return std::nullopt;
  std::set<Window> managed;
  for (const auto& w : client_windows()) managed.insert(w.id);
  // The focus may sit on a child of the managed window: walk up to it.
  const Window root = DefaultRootWindow(display_);
  for (Window w = focus; w != None && w != root;) {
    if (managed.count(w)) return describe(w);
    Window root_return = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, w, &root_return, &parent, &children, &count)) break;
    // The child list is not used, but Xlib allocates it on each step and the caller has to free
    // it.
    if (children) XFree(children);
    w = parent;
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> XDisplay::pointer() const {
  if (!display_) return std::nullopt;
  Window root = None, child = None;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // Fails when the pointer is on another screen than this root, where the coordinates would mean
  // nothing here.
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask))
    return std::nullopt;
  return std::pair{x, y};
}

std::optional<std::string> XDisplay::root_string(const char* name) const {
  if (!display_) return std::nullopt;
  Property p;
  if (!read_property(display_, DefaultRootWindow(display_), name, XA_STRING, p) || p.format != 8) return std::nullopt;
  // Built from the item count, so embedded null bytes are kept; a property that is set but empty
  // gives an empty string, not nullopt.
  return std::string(reinterpret_cast<const char*>(p.data), p.count);
}

}  // namespace kelvarin::desktop
