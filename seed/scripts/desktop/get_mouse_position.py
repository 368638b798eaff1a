#!/usr/bin/env python3
"""Shows the pointer position live until it is interrupted.

usage: get_mouse_position.py
"""
import sys
import time


def main():
    try:
        import pyautogui
    except Exception as e:
        print(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui", file=sys.stderr)
        return 1
    print("Move your mouse over the UI elements you want to identify.")
    print("Refreshes every 0.5 seconds. Press Ctrl+C to stop.")
    print("-" * 50)
    try:
        while True:
            x, y = pyautogui.position()
            text = f"X: {int(x):>4} Y: {int(y):>4}"
            sys.stdout.write(text + "\b" * len(text))
            sys.stdout.flush()
            time.sleep(0.5)
    except KeyboardInterrupt:
        print()
        print("Done.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
