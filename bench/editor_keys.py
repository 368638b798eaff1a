#!/usr/bin/python3
"""Key-to-paint of a code editor in a window: editor_keys.py XID KEYS

Finds the code editor of the window's page (the largest box of the editor's background,
#020617), clicks at the start of its first line, goes to the top of the text, then types KEYS
keys, alternately "x" and BackSpace, through XTest as a keyboard would, one every CADENCE_MS
(a quick typist's pace; a key whose paint has not come by then delays the next). After each key
it reads a strip of the first line from the X server, right of where the caret goes (so the
caret's move and blink never count), as fast as it can (well under a millisecond a read) until
the strip changes: the line's text has moved by one character on screen. Prints JSON
{"ms": [...], "editor": [x, y, w, h]}, or {"error": ...}.
Uses Debian's GTK introspection and libXtst, so it runs under /usr/bin/python3 with a display.
"""
import ctypes
import json
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

BACKGROUND = (2, 6, 24)  # Tailwind slate-950 as the window draws it
PADDING_X, PADDING_Y, LINE = 24, 20, 22  # the editor's padding and line height (main.css)
CARET_ROOM = 30  # px right of the text's start: the caret stays left of it (columns 0 and 1)
KEY_TIMEOUT_S = 10
STILL_MS = 400  # before the first key: no change this long, the page has settled
CADENCE_MS = 100


def pixels(window, x, y, w, h):
    pixbuf = Gdk.pixbuf_get_from_window(window, x, y, w, h)
    return None if pixbuf is None else (pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels())


def find_editor(window, width, height):
    """The largest run of the editor's background down the middle column, then across it."""
    full = pixels(window, 0, 0, width, height)
    if full is None:
        return None
    data, stride, n = full

    def is_bg(x, y):
        o = y * stride + x * n
        return tuple(data[o:o + 3]) == BACKGROUND

    best = None
    for x in range(width // 2, width, 40):
        y = 0
        while y < height:
            if is_bg(x, y):
                top = y
                while y < height and is_bg(x, y):
                    y += 1
                if best is None or y - top > best[2]:
                    best = (x, top, y - top)
            y += 1
    if best is None or best[2] < 100:
        return None
    x, top, h = best
    row = top + 4
    left = x
    while left > 0 and is_bg(left - 1, row):
        left -= 1
    right = x
    while right < width - 1 and is_bg(right + 1, row):
        right += 1
    return left, top, right - left + 1, h


class Keyboard:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)

    def press(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)


def wait_still(window, box):
    x, y, w, h = box
    last = pixels(window, x, y, w, h)
    since = time.monotonic()
    while (time.monotonic() - since) * 1000 < STILL_MS:
        time.sleep(0.005)
        now = pixels(window, x, y, w, h)
        if now[0] != last[0]:
            last, since = now, time.monotonic()
    return last


def main() -> int:
    xid, keys = int(sys.argv[1]), int(sys.argv[2])
    window = GdkX11.X11Window.foreign_new_for_display(GdkX11.X11Display.get_default(), xid)
    width, height = window.get_width(), window.get_height()
    editor = find_editor(window, width, height)
    if editor is None:
        print(json.dumps({"error": "no code editor on screen"}))
        return 1
    ex, ey, ew, eh = editor
    subprocess.run(["xdotool", "mousemove", "--window", str(xid), str(ex + PADDING_X), str(ey + PADDING_Y + LINE // 2),
                    "click", "1"], check=True)
    keyboard = Keyboard()
    time.sleep(0.3)
    keyboard.press("Home")
    strip = (ex + PADDING_X + CARET_ROOM, ey + PADDING_Y, min(ew - PADDING_X - CARET_ROOM, 500), LINE)
    before = wait_still(window, strip)
    times = []
    due = time.monotonic()
    for i in range(keys):
        time.sleep(max(0.0, due - time.monotonic()))
        keyboard.press("x" if i % 2 == 0 else "BackSpace")
        sent = time.monotonic()
        while True:
            now = pixels(window, *strip)
            if now[0] != before[0]:
                times.append(round((time.monotonic() - sent) * 1000, 1))
                before = now
                break
            if time.monotonic() - sent > KEY_TIMEOUT_S:
                print(json.dumps({"error": f"key {i} never showed", "ms": times, "editor": editor}))
                return 1
        due = max(sent + CADENCE_MS / 1000, time.monotonic())
    print(json.dumps({"ms": times, "editor": list(editor)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
