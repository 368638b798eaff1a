#!/usr/bin/env python3
"""Teaches the automation where Quaverly's search bar and first result row are.

usage: calibrate.py   (interactive: hover over each element and press Enter in this terminal)
Writes {"search": [x, y], "result": [x, y]} to ~/.quaverly_config.json.
"""
import json
import os
import sys
import tempfile

CONFIG_FILE = os.path.join(os.path.expanduser("~"), ".quaverly_config.json")


class NoInput(Exception):
    pass


def prompt(text):
    if not sys.stdin or sys.stdin.closed or not sys.stdin.isatty():
        raise NoInput("calibration needs an interactive terminal: run it in a terminal and press ENTER")
    try:
        return input(text)
    except EOFError:
        raise NoInput("standard input closed before the answer")


def pointer():
    import pyautogui

    x, y = pyautogui.position()
    return int(x), int(y)


def save(config):
    folder = os.path.dirname(CONFIG_FILE)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".quaverly_config.")
    with os.fdopen(fd, "w") as fh:
        json.dump(config, fh)
    os.replace(tmp, CONFIG_FILE)


def main():
    print("🎯 Quaverly Calibration Tool")
    print("-" * 32)
    print("We need to teach the agent where the UI elements are.")
    print("Move your mouse to the target and press ENTER in this terminal.")
    try:
        print()
        prompt("1. Hover over the **Search Bar** (text input) and press ENTER...")
        sx, sy = pointer()
        print(f"   Captured: {sx}, {sy}")
        print()
        prompt("2. Type a search, wait for results, then hover over the **First Song Row** and press ENTER...")
        rx, ry = pointer()
        print(f"   Captured: {rx}, {ry}")
    except KeyboardInterrupt:
        print()
        print("Calibration cancelled.")
        return 1
    except NoInput as e:
        print()
        print(f"❌ {e}", file=sys.stderr)
        return 1
    except ImportError as e:
        print(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui", file=sys.stderr)
        return 1
    save({"search": [sx, sy], "result": [rx, ry]})
    print()
    print(f"✅ Configuration saved to {CONFIG_FILE}")
    print("Automation attempts will now use these exact coordinates automatically.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
