#!/usr/bin/python3
"""WebKit's view of an HTML chart: webkit_chart.py ENTRY_URL CHART_PATH

Opens the program's page in WebKitGTK (the window's engine), frames CHART_PATH there the way the
page does (a sandboxed frame that may run scripts), and prints as JSON what the chart posted to
the page, or {"posted": null} when nothing came within 30 s. Uses Debian's GTK introspection, so
it runs under /usr/bin/python3 with a display.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

FRAME = """
window.__posted = null;
window.addEventListener('message', (e) => { window.__posted = String(e.data); });
const frame = document.createElement('iframe');
frame.setAttribute('sandbox', 'allow-scripts');
frame.src = %s;
document.body.appendChild(frame);
"""


def main() -> int:
    entry, chart = sys.argv[1], sys.argv[2]
    view = WebKit2.WebView.new_with_context(WebKit2.WebContext.new_ephemeral())
    window = Gtk.OffscreenWindow()
    window.add(view)
    window.set_default_size(1200, 800)
    window.show_all()
    framed = [False]

    def finish(posted):
        print(json.dumps({"posted": posted}))
        Gtk.main_quit()
        return False

    def read_posted(source, result):
        try:
            value = source.evaluate_javascript_finish(result).to_string()
        except GLib.Error:
            return
        if value != "null":
            finish(value)

    def poll():
        view.evaluate_javascript("String(window.__posted)", -1, None, None, None, read_posted)
        return True

    def on_load(source, event):
        # The entry address trades the token for the cookie and lands on the page.
        if event == WebKit2.LoadEvent.FINISHED and not framed[0] and source.get_uri().endswith("/"):
            framed[0] = True
            source.evaluate_javascript(FRAME % json.dumps(chart), -1, None, None, None, None)
            GLib.timeout_add(200, poll)

    view.connect("load-changed", on_load)
    view.load_uri(entry)
    GLib.timeout_add_seconds(30, finish, None)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
