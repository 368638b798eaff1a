#!/usr/bin/python3
"""A page of the program measured in WebKitGTK: webkit_probe.py ENTRY_URL WIDTH HEIGHT < BODY.js

Opens the program's page in WebKitGTK (the window's engine) in a window of WIDTH x HEIGHT, runs
the JavaScript function body read from standard input once the page has loaded (it may await;
what it returns must be JSON-serialisable), and prints the value as JSON, or {"error": ...} when
it throws or takes longer than 60 s. The window carries the page's title, so that a test can
wait for a state the page names (with xdotool) before it sends real keys to the window. Uses
Debian's GTK introspection, so it runs under /usr/bin/python3 with a display.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def main() -> int:
    entry, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    body = sys.stdin.read()
    view = WebKit2.WebView.new_with_context(WebKit2.WebContext.new_ephemeral())
    window = Gtk.Window()
    window.set_decorated(False)
    window.add(view)
    window.set_default_size(width, height)
    window.show_all()
    started = [False]

    def finish(answer):
        print(json.dumps(answer))
        Gtk.main_quit()
        return False

    def on_done(source, result):
        try:
            value = source.call_async_javascript_function_finish(result)
            finish({"value": json.loads(value.to_json(0))})
        except GLib.Error as error:
            finish({"error": error.message})

    def on_load(source, event):
        # The entry address trades the token for the cookie and lands on the page.
        if event == WebKit2.LoadEvent.FINISHED and not started[0] and source.get_uri().endswith("/"):
            started[0] = True
            source.call_async_javascript_function(body, -1, None, None, None, None, on_done)

    view.connect("load-changed", on_load)
    view.connect("notify::title", lambda source, _param: window.set_title(source.get_title() or ""))
    view.load_uri(entry)
    GLib.timeout_add_seconds(60, finish, {"error": "no answer within 60 s"})
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
