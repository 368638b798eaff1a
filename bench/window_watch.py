#!/usr/bin/python3
"""Waits for the window titled "Kelvarin" to show the layout: window_watch.py T0_MS [TIMEOUT_S]

Prints JSON {"xid", "mapped_ms", "shown_ms"}: milliseconds since T0_MS (a wall-clock epoch time)
until the window was mapped and until its close control and active sidebar item were painted.
Polls every 10 ms in-process, so the figures are good to about that.
"""
import json
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402


def pixel(pixbuf, x, y):
    offset = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return pixbuf.get_pixels()[offset:offset + 3]


def main() -> int:
    t0 = float(sys.argv[1]) / 1000.0
    deadline = time.time() + (float(sys.argv[2]) if len(sys.argv) > 2 else 120)

    def since():
        return round((time.time() - t0) * 1000)
    xid = None
    while xid is None and time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kelvarin$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            xid = int(found[0])
        else:
            time.sleep(0.01)
    if xid is None:
        print(json.dumps({"error": "no window"}))
        return 1
    mapped = since()
    window = GdkX11.X11Window.foreign_new_for_display(GdkX11.X11Display.get_default(), xid)
    while time.time() < deadline:
        pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, 80, 160)
        if pixbuf is not None:
            r, g, b = pixel(pixbuf, 23, 20)
            sr, sg, sb = pixel(pixbuf, 32, 142)
            if r > 230 and g < 120 and b < 110 and sb > sr and sb > 200:
                print(json.dumps({"xid": xid, "mapped_ms": mapped, "shown_ms": since()}))
                return 0
        time.sleep(0.01)
    print(json.dumps({"error": "layout never shown"}))
    return 1


if __name__ == "__main__":
    sys.exit(main())
