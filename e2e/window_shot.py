#!/usr/bin/python3
"""Screenshot of one X window: window_shot.py XID OUT.png [X,Y ...]

Saves the window's pixels as PNG and prints JSON with its size and the RGB of each given point.
Uses Debian's GTK introspection, so it runs under /usr/bin/python3.
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402


def main() -> int:
    xid, out, points = int(sys.argv[1], 0), sys.argv[2], sys.argv[3:]
    display = GdkX11.X11Display.get_default()
    window = GdkX11.X11Window.foreign_new_for_display(display, xid)
    width, height = window.get_width(), window.get_height()
    pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
    if pixbuf is None:
        print(json.dumps({"error": "window not viewable"}))
        return 1
    pixbuf.savev(out, "png", [], [])
    pixels, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    found = {}
    for point in points:
        x, y = (int(v) for v in point.split(","))
        offset = y * stride + x * channels
        found[point] = list(pixels[offset:offset + 3])
    print(json.dumps({"width": width, "height": height, "pixels": found}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
