#!/usr/bin/env python3
"""Client of the browser server: sends one action and prints the result.

usage: browser_automation.py --action ACTION [--url U] [--text T] [--selector S] [--submit]
                             [--direction D] [--amount N] [--timeout MS] [--navigate] [--x X --y Y]
       browser_automation.py '{"action": "search", "text": "kelvarin"}'
       browser_automation.py 'search kelvarin'          (action, then its text or url)
Starts browser_server.py from this folder when no server answers. Prints one status line and
the server's JSON result on the last line; exits 1 when the action failed.
"""
import argparse
import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

PORT = int(os.environ.get("BROWSER_SERVER_PORT", "9223"))
BASE = f"http://127.0.0.1:{PORT}/"
WAIT_NOTICES = (8.0, 10.5, 13.0, 15.5, 18.0)
FAILED = ("error", "not_found", "timeout")
OPTIONS = ("action", "url", "text", "selector", "direction", "amount", "timeout", "x", "y")


def build_parser():
    p = argparse.ArgumentParser(description="Drive the persistent browser.")
    p.add_argument("--action", required=True)
    p.add_argument("--url", default="")
    p.add_argument("--text", default="")
    p.add_argument("--selector", default="")
    p.add_argument("--submit", action="store_true")
    p.add_argument("--direction", default="down")
    p.add_argument("--amount", type=int, default=500)
    p.add_argument("--timeout", type=int, default=15000)
    p.add_argument("--navigate", action="store_true")
    p.add_argument("--x", type=float)
    p.add_argument("--y", type=float)
    return p


def single_argument(arg):
    """The tool executor passes one argument: a JSON object or 'ACTION rest...'."""
    try:
        spec = json.loads(arg)
    except ValueError:
        spec = None
    if isinstance(spec, dict):
        # The agents' call shape names the element to click `target`; its `observation` and
        # `intent` are notes for the model, not options.
        if spec.get("text") in (None, "") and spec.get("target") not in (None, ""):
            spec["text"] = spec["target"]
        argv = []
        for key, value in spec.items():
            key = "navigate" if key == "auto_navigate" else key
            if key in ("submit", "navigate"):
                if value:
                    argv.append(f"--{key}")
            elif key in OPTIONS and value is not None:
                argv += [f"--{key}", str(value)]
        return argv
    words = arg.split()
    if not words:
        return []
    action, rest = words[0], " ".join(words[1:])
    argv = ["--action", action]
    if rest:
        if action == "navigate":
            argv += ["--url", rest]
        elif action == "scroll":
            argv += ["--direction", words[1]] + (["--amount", words[2]] if len(words) > 2 else [])
        else:
            argv += ["--text", rest]
    return argv


def parse_args(argv):
    if len(argv) == 1 and not argv[0].startswith("-"):
        argv = single_argument(argv[0])
    return build_parser().parse_args(argv)


def read_token():
    base = os.environ.get("XDG_RUNTIME_DIR") or os.path.join(os.path.expanduser("~"), ".cache")
    path = os.path.join(base, "kelvarin-browser", f"token-{PORT}")
    try:
        info = os.stat(path)
        if info.st_uid != os.getuid() or info.st_mode & 0o077:
            return ""
        with open(path) as fh:
            return fh.read().strip()
    except OSError:
        return ""


def alive():
    try:
        with urllib.request.urlopen(BASE, timeout=2) as r:
            return r.status == 200
    except Exception:
        return False


def start_daemon():
    print("🚀 Starting browser daemon...", file=sys.stderr)
    server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_server.py")
    subprocess.Popen([sys.executable, server], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    for attempt in range(1, 41):
        time.sleep(0.5)
        if alive():
            print("✅ Browser daemon is ready.", file=sys.stderr)
            return True
        if attempt * 0.5 in WAIT_NOTICES:
            print("⏳ Waiting for browser daemon to initialize...", file=sys.stderr)
    print("❌ Browser daemon failed to start.", file=sys.stderr)
    return False


def send(payload):
    request = urllib.request.Request(
        BASE, data=json.dumps(payload).encode("utf-8"), method="POST",
        headers={"Content-Type": "application/json", "X-Browser-Token": read_token()})
    try:
        with urllib.request.urlopen(request, timeout=30) as r:
            return json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        try:
            return json.loads(e.read() or b"{}")
        except ValueError:
            return {"status": "error", "message": f"HTTP {e.code}"}
    except (urllib.error.URLError, ConnectionError) as e:
        return {"status": "error", "message": f"Server connection failed: {e}"}
    except Exception as e:
        return {"status": "error", "message": str(e)}


def status_line(action, result):
    status = result.get("status")
    title, url = result.get("title"), result.get("url")
    if action == "search":
        if status == "error":
            return f"❌ Search failed: {result.get('message', 'Unknown error')}"
        return f"✅ Search complete: '{title}' @ {url}"
    if action == "click":
        if status == "clicked":
            return f"✅ Clicked. Now at: '{title}' @ {url}"
        return f"⚠️ Click result: {result.get('message', status)}"
    if action == "navigate":
        return f"✅ Navigated to: '{title}' @ {url}"
    if action == "get_links":
        if status == "navigated":
            return f"✅ Found matches and Navigated to: '{title}' @ {url}"
        links = result.get("links") or []
        lines = [f"✅ Found {len(links)} links:"]
        lines += [f"  [{l.get('text', '')[:60]}] -> {l.get('href', '')[:80]}" for l in links[:10]]
        return "\n".join(lines)
    if action == "get_title":
        return f"📄 '{title}' @ {url}"
    return f"✅ {action}: {status if status is not None else '?'}"


def main(argv):
    args = parse_args(argv)
    if not alive() and not start_daemon():
        print(json.dumps({"status": "error", "message": "Could not start browser daemon"}))
        return 1
    payload = {"action": args.action, "url": args.url, "text": args.text, "selector": args.selector,
               "submit": args.submit, "direction": args.direction, "amount": args.amount,
               "timeout": args.timeout, "auto_navigate": args.navigate, "x": args.x, "y": args.y}
    result = send(payload)
    print(status_line(args.action, result))
    print(json.dumps(result))
    return 1 if result.get("status") in FAILED else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
