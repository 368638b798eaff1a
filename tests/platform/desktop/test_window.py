# A small GTK window for the desktop tests: it reports what reaches it as JSON lines on stdout.
# Run with Debian's /usr/bin/python3 (python3-gi). Argument: the window title.
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(**event):
    print(json.dumps(event, ensure_ascii=False), flush=True)


GLib.set_prgname("kelvarin-test-window")
title = sys.argv[1] if len(sys.argv) > 1 else "Kelvarin Test Window"
window = Gtk.Window(title=title)
window.set_default_size(420, 320)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)

button = Gtk.Button(label="Press Me")
button.connect("clicked", lambda *_: say(event="clicked", widget="Press Me"))
box.pack_start(button, False, False, 0)

entry = Gtk.Entry()
entry.get_accessible().set_name("Search")
entry.connect("changed", lambda e: say(event="text", text=e.get_text()))
box.pack_start(entry, False, False, 0)

check = Gtk.CheckButton(label="Dark mode")
check.connect("toggled", lambda c: say(event="toggled", active=c.get_active()))
box.pack_start(check, False, False, 0)

pad = Gtk.EventBox()
pad.set_size_request(400, 160)
pad.add(Gtk.Label(label="pad"))
pad.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.SCROLL_MASK)


def on_button(_widget, ev):
    kind = {Gdk.EventType.BUTTON_PRESS: "single", Gdk.EventType._2BUTTON_PRESS: "double"}.get(ev.type, "other")
    say(event="button", button=ev.button, kind=kind, x_root=int(ev.x_root), y_root=int(ev.y_root))
    return False


def on_scroll(_widget, ev):
    names = {Gdk.ScrollDirection.UP: "up", Gdk.ScrollDirection.DOWN: "down",
             Gdk.ScrollDirection.LEFT: "left", Gdk.ScrollDirection.RIGHT: "right"}
    say(event="scroll", direction=names.get(ev.direction, "smooth"))
    return True


pad.connect("button-press-event", on_button)
pad.connect("scroll-event", on_scroll)
box.pack_start(pad, True, True, 0)


def on_key(_widget, ev):
    say(event="key", key=Gdk.keyval_name(ev.keyval), ctrl=bool(ev.state & Gdk.ModifierType.CONTROL_MASK),
        shift=bool(ev.state & Gdk.ModifierType.SHIFT_MASK))
    return False


window.connect("key-press-event", on_key)
window.connect("destroy", Gtk.main_quit)
window.add(box)
window.show_all()


def report_ready():
    alloc = pad.get_allocation()
    origin = pad.get_window().get_origin()
    say(event="ready", pad_x=origin.x + alloc.width // 2, pad_y=origin.y + alloc.height // 2)
    return False


window.connect("map-event", lambda *_: GLib.idle_add(report_ready))
Gtk.main()
