#!/usr/bin/env python3
"""Records an application's automation profile (search bar and first result positions).

usage: configure_app.py --app NAME     configure_app.py NAME     (interactive: press Enter)
Writes the profile under the lower-cased name into ~/.config/kelvarin/apps.json.
"""
import argparse
import json
import os
import sys
import tempfile
import time

CONFIG_PATH = os.path.join(os.path.expanduser("~"), ".config", "kelvarin", "apps.json")


class NoInput(Exception):
    pass


def prompt(text):
    if not sys.stdin or sys.stdin.closed or not sys.stdin.isatty():
        raise NoInput("configuration needs an interactive terminal: run it in a terminal and press ENTER")
    try:
        return input(text)
    except EOFError:
        raise NoInput("standard input closed before the answer")


def pointer():
    import pyautogui

    x, y = pyautogui.position()
    return int(x), int(y)


def load():
    try:
        with open(CONFIG_PATH) as fh:
            data = json.load(fh)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


def save(data):
    folder = os.path.dirname(CONFIG_PATH)
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".apps.")
    with os.fdopen(fd, "w") as fh:
        json.dump(data, fh, indent=4)
    os.replace(tmp, CONFIG_PATH)


def parse_args(argv):
    # The tool executor passes one plain argument: take it as the application name.
    if len(argv) == 1 and not argv[0].startswith("-"):
        argv = ["--app", argv[0]]
    parser = argparse.ArgumentParser(description="Record an application's automation profile.")
    parser.add_argument("--app", required=True)
    return parser.parse_args(argv)


def main(argv):
    app_name = parse_args(argv).app
    print()
    print(f"🔧 Configuring '{app_name}' automation profile.")
    print("-" * 48)
    print("You will hover over two places in the application and press ENTER in this terminal.")
    print("Keep this terminal visible next to the application window.")
    print("NOTE: It is best if the app is maximized or in a standard position.")
    print()
    try:
        prompt(f"1. Open '{app_name}' and Hover mouse over the **SEARCH BAR**. Press ENTER when ready...")
        sx, sy = pointer()
        print(f"   📍 Captured Search: {sx}, {sy}")
        time.sleep(1)
        prompt("2. Type a search (e.g. 'Test') and Hover over the **FIRST RESULT**. Press ENTER when ready...")
        rx, ry = pointer()
        print(f"   📍 Captured Result: {rx}, {ry}")
    except KeyboardInterrupt:
        print()
        print("Configuration cancelled.")
        return 1
    except NoInput as e:
        print()
        print(f"❌ {e}", file=sys.stderr)
        return 1
    except ImportError as e:
        print(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui", file=sys.stderr)
        return 1
    data = load()
    key = app_name.lower()
    profile = data.get(key) if isinstance(data.get(key), dict) else {}
    profile.update({"window_title": app_name, "launch_cmd": [key], "search_pos": [sx, sy],
                    "result_pos": [rx, ry], "reset_layout": True})
    data[key] = profile
    save(data)
    print(f"✅ Configuration saved to {CONFIG_PATH}")
    print()
    print(f"✨ Setup Complete for {app_name}!")
    print(f"Try it: ask Kelvarin to \"play a song in {app_name}\".")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
