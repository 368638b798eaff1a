#!/usr/bin/env python3
"""Captures Quaverly's window and prints the OCR of it (hOCR).

usage: verify_window_capture.py
Writes quaverly_window.png and quaverly_ocr.hocr in the working folder.
"""
import subprocess
import sys

WINDOW_FRAGMENT = "Quaverly Player"
OUTPUT_FILE = "quaverly_window.png"


def run(argv, timeout=60):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, check=True).stdout


def main():
    print(f"🔍 Searching for the window '{WINDOW_FRAGMENT}'...")
    try:
        ids = run(["xdotool", "search", "--name", WINDOW_FRAGMENT]).split()
        if not ids:
            raise LookupError(f"no window named '{WINDOW_FRAGMENT}'")
        wid = ids[-1]
        print(f"✅ Found Window ID: {wid}")
        print("📏 Geometry:")
        print(run(["xdotool", "getwindowgeometry", wid]), end="")
        print(f"📸 Capturing Window {wid} to {OUTPUT_FILE}...")
        run(["import", "-window", wid, OUTPUT_FILE])
        print("📝 Running OCR...")
        run(["tesseract", OUTPUT_FILE, "quaverly_ocr", "hocr"], timeout=300)
        with open("quaverly_ocr.hocr", encoding="utf-8") as fh:
            print(fh.read())
        return 0
    except subprocess.CalledProcessError as e:
        print(f"❌ Commands failed: {e}")
    except Exception as e:
        print(f"❌ Error: {e}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
