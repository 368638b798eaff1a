#!/usr/bin/env python3
"""Diagnoses Quaverly's layout: resets its window, takes a screenshot and runs OCR on it.

usage: diagnose_ui.py
Writes ui_debug.png and ui_debug_ocr.hocr in the working folder.
"""
import os
import shutil
import subprocess
import sys
import time

WINDOW_NAME = "Quaverly Player window"


def run(argv, timeout=60):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, check=True)


def main():
    print("🚀 Launching/Checking Quaverly...")
    program = shutil.which("quaverly")
    if program:
        subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    else:
        print("⚠️ quaverly is not on PATH; checking the windows that are open.")
    time.sleep(4)
    try:
        print("📋 Current Window List (wmctrl -lG):")
        print(run(["wmctrl", "-lG"]).stdout, end="")
        print(f"🎯 Focusing {WINDOW_NAME}...")
        subprocess.run(["wmctrl", "-a", WINDOW_NAME], capture_output=True, timeout=10)
        time.sleep(0.5)
        try:
            ids = run(["xdotool", "search", "--name", WINDOW_NAME]).stdout.split()
            wid = ids[0]
            print(f"✅ Found Window ID: {wid}")
            run(["xdotool", "windowactivate", "--sync", wid], timeout=10)
        except (subprocess.SubprocessError, IndexError, OSError) as e:
            print(f"⚠️ xdotool failed: {e}")
        print("📏 Resetting layout...")
        subprocess.run(["wmctrl", "-r", WINDOW_NAME, "-e", "0,0,0,1280,800"], capture_output=True, timeout=10)
        time.sleep(1)
        print("📸 Taking screenshot...")
        run(["import", "-window", "root", "ui_debug.png"])
        print("🔍 Running OCR...")
        run(["tesseract", "ui_debug.png", "ui_debug_ocr", "hocr"], timeout=300)
        print("📊 Extracting word coordinates...")
        dump = os.path.join("scripts", "ocr_dump.py")
        if not os.path.exists(dump):
            dump = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ocr_dump.py")
        result = subprocess.run([sys.executable, dump], capture_output=True, text=True, timeout=60)
        print(result.stdout, end="")
        return 0 if result.returncode == 0 else 1
    except subprocess.CalledProcessError as e:
        print(f"❌ Command failed: {' '.join(e.cmd)}: {(e.stderr or '').strip()}")
    except (OSError, subprocess.TimeoutExpired) as e:
        print(f"❌ Error: {e}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
