#!/usr/bin/env python3
"""Starts an application, or focuses it when it already runs.

usage: app_launcher.py APP        app_launcher.py launch APP        app_launcher.py 'launch APP'
       app_launcher.py '{"action": "launch", "app": "APP"}'
"""
import json
import re
import shutil
import subprocess
import sys
import time


def run(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None


def focus(app_name):
    print(f"🎯 Locating {app_name} window...")
    listing = run(["wmctrl", "-lx"])
    for line in (listing.stdout.splitlines() if listing and listing.returncode == 0 else []):
        match = re.match(r"\s*(0x[0-9a-fA-F]+)\s", line)
        if match and app_name.lower() in line.lower():
            wid = match.group(1)
            print(f"✅ Found window {wid}. Focusing...")
            run(["wmctrl", "-i", "-a", wid])
            return
    print("⚠️ Window ID not found, trying name-based focus...")
    run(["wmctrl", "-x", "-a", app_name])
    run(["wmctrl", "-a", app_name])


def app_from(argv):
    if len(argv) == 1:
        try:
            spec = json.loads(argv[0])
        except ValueError:
            spec = None
        if isinstance(spec, dict):
            return str(spec.get("app") or "") or None
    words = argv[0].split() if len(argv) == 1 else list(argv)
    if not words:
        return None
    if words[0] == "launch" and len(words) > 1:
        return words[1]
    return words[0]


def main(argv):
    app_name = app_from(argv)
    if not app_name:
        print("❌ No application specified")
        return 1
    program = app_name.lower()
    running = run(["pgrep", "-i", "-x", program])
    if running is not None and running.returncode == 0:
        print(f"✅ {app_name} is already running.")
        focus(app_name)
        print("⌛ Settling...")
        time.sleep(2)
        return 0
    print(f"🚀 Launching {app_name}...")
    try:
        subprocess.Popen([shutil.which(program) or program], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    except Exception as e:
        print(f"❌ Failed to launch {app_name}: {e}")
        return 1
    print("✅ Launch command sent. Settling for 5s...")
    time.sleep(5)
    focus(app_name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
