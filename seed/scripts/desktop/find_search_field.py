#!/usr/bin/env python3
"""Finds Quaverly's search field by clicking likely points and asking whether each one hit it.

usage: find_search_field.py   (interactive: answer y or n in this terminal)
"""
import shutil
import subprocess
import sys
import time

POINTS = ((400, 100, "Top center"), (500, 150, "Slightly right and down"), (300, 100, "Slightly left"),
          (400, 80, "Higher up"), (400, 120, "Lower down"))


class NoInput(Exception):
    pass


def ask(text):
    if not sys.stdin or sys.stdin.closed or not sys.stdin.isatty():
        raise NoInput("this tool needs an interactive terminal to answer y or n")
    try:
        return input(text)
    except EOFError:
        raise NoInput("standard input closed before the answer")


def main():
    try:
        import pyautogui
    except Exception as e:
        print(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui", file=sys.stderr)
        return 1
    pyautogui.FAILSAFE = False
    print("🚀 Launching Quaverly...")
    program = shutil.which("quaverly")
    if program:
        subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    else:
        print("⚠️ quaverly is not on PATH; using the window that is open.")
    time.sleep(3)
    try:
        for x, y, desc in POINTS:
            print()
            print(f"🖱️ Clicking {desc} at ({x}, {y})")
            print("   Watch where the cursor goes...")
            pyautogui.click(x, y)
            time.sleep(2)
            if ask("   Did this click the search field? (y/n): ").strip().lower() == "y":
                print()
                print(f"✅ Found it! Search field is at ({x}, {y})")
                print("   Put these coordinates into the search position of the Quaverly profile.")
                return 0
    except NoInput as e:
        print()
        print(f"❌ {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print()
        return 1
    print()
    print("❌ None of the coordinates worked.")
    print("   The search field might be in a different location.")
    print("   Try running: xdotool getmouselocation")
    print("   Then hover over the search field and note the coordinates.")
    return 1


if __name__ == "__main__":
    sys.exit(main())
