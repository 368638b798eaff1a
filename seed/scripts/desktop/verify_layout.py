#!/usr/bin/env python3
"""Checks Quaverly's layout: resets its window, searches a fixed query and takes a screenshot.

usage: verify_layout.py
Writes quaverly_debug.png in the working folder.
"""
import shutil
import subprocess
import sys
import time

WINDOW_NAME = "Quaverly Player window"
TEST_QUERY = "Miles Davis - B"


def wm(*args):
    return subprocess.run(["wmctrl", *args], capture_output=True, text=True, timeout=10)


def reset_window():
    print(f"📏 Resetting '{WINDOW_NAME}'...")
    wm("-r", WINDOW_NAME, "-b", "remove,maximized_vert,maximized_horz")
    wm("-r", WINDOW_NAME, "-b", "remove,fullscreen")
    moved = wm("-r", WINDOW_NAME, "-e", "0,0,0,1280,800")
    raised = wm("-a", WINDOW_NAME)
    if moved.returncode != 0 or raised.returncode != 0:
        raise RuntimeError(f"could not move and raise '{WINDOW_NAME}'")
    time.sleep(1)


def main():
    try:
        import pyautogui
    except Exception as e:
        print(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui", file=sys.stderr)
        return 1
    pyautogui.FAILSAFE = False
    print("🚀 Launching/Focusing Quaverly...")
    program = shutil.which("quaverly")
    if program:
        subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(2)
    try:
        reset_window()
        print("🖱️ Clicking Search (400, 100)")
        pyautogui.click(400, 100)
        time.sleep(0.5)
        print(f"⌨️ Typing '{TEST_QUERY}'...")
        pyautogui.hotkey("ctrl", "a")
        pyautogui.press("backspace")
        pyautogui.write(TEST_QUERY, interval=0.1)
        pyautogui.press("enter")
        print("⏳ Waiting 3s for results...")
        time.sleep(3)
        print("📸 Taking debug screenshot...")
        subprocess.run(["import", "-window", "root", "quaverly_debug.png"], capture_output=True, timeout=60,
                       check=True)
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        print(f"❌ Error: {e}")
        return 1
    print("✅ Done. Check quaverly_debug.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
