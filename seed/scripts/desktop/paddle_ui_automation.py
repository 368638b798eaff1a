#!/usr/bin/env python3
"""Screen automation by text recognition (PaddleOCR) in one application window.

usage: paddle_ui_automation.py ACTION [TEXT...] [--app APP]
       paddle_ui_automation.py 'search Blue in Green --app quaverly'
       paddle_ui_automation.py --action ACTION [--app APP] [--text TEXT]
       paddle_ui_automation.py '{"action": "click", "text": "last Blue in Green", "app": "quaverly"}'
Actions: launch APP, search TEXT, click [last] TEXT, get_text [FILTER], get_state, wait [SECONDS].
The application defaults to "active", the active window.
"""
import os

# PaddleOCR reads these when it is imported.
os.environ["PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK"] = "True"
os.environ["FLAGS_use_onednn"] = "0"
os.environ["FLAGS_use_mkldnn"] = "0"
os.environ["FLAGS_enable_pir_api"] = "0"
os.environ["FLAGS_enable_executor_v2"] = "0"
os.environ["PADDLE_RECOGNIZER_BATCH_SIZE"] = "1"
os.environ["FLAGS_allocator_strategy"] = "naive_best_fit"

import json
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

ACTIONS = ("launch", "search", "click", "get_text", "get_state", "wait")
_ocr = None


def log(message):
    print(message, file=sys.stderr)


def run(argv, timeout=10):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        return None


def output(argv):
    r = run(argv)
    return r.stdout if r is not None and r.returncode == 0 else ""


def pyautogui():
    try:
        import pyautogui as gui
    except Exception as e:
        log(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui")
        sys.exit(1)
    gui.FAILSAFE = False
    return gui


def get_ocr():
    global _ocr
    if _ocr is None:
        log("📥 Initializing PaddleOCR (lazy)...")
        try:
            from paddleocr import PaddleOCR
            try:
                _ocr = PaddleOCR(lang="en", show_log=False, use_angle_cls=False, use_gpu=False)
            except Exception:
                _ocr = PaddleOCR(lang="en", show_log=False)
        except Exception as e:
            log(f"❌ Failed to initialize PaddleOCR: {e}")
            sys.exit(1)
    return _ocr


# ---- windows -----------------------------------------------------------------------------

def geometry(wid):
    """(x, y, width, height) from xdotool's report; zeros when it cannot be read."""
    report = output(["xdotool", "getwindowgeometry", str(wid)])
    pos = re.search(r"Position:\s*(-?\d+),(-?\d+)", report)
    size = re.search(r"Geometry:\s*(\d+)x(\d+)", report)
    if not pos or not size:
        return 0, 0, 0, 0
    return int(pos.group(1)), int(pos.group(2)), int(size.group(1)), int(size.group(2))


def viewable(wid):
    return "IsViewable" in output(["xwininfo", "-id", str(wid)])


def find_window(app_name):
    if app_name == "active":
        return output(["xdotool", "getactivewindow"]).strip() or None
    run(["wmctrl", "-a", app_name])
    ids = []
    for flag in ("--name", "--class", "--classname"):
        ids += [w for w in output(["xdotool", "search", flag, app_name]).split() if w.isdigit()]
    best, best_area = None, 0
    for wid in ids:
        _, _, w, h = geometry(wid)
        if viewable(wid) and w > 100 and h > 100 and w * h > best_area:
            best, best_area = wid, w * h
    return best or (ids[-1] if ids else None)


def capture(wid, x, y, w, h):
    """A private PNG of the window; None when every way fails."""
    fd, path = tempfile.mkstemp(prefix="paddle_capture_", suffix=".png")
    os.close(fd)
    if w > 0 and h > 0:
        gui = pyautogui()
        try:
            gui.screenshot(region=(x, y, w, h)).save(path)
            return path
        except Exception:
            pass
        try:
            shot = gui.screenshot()
            sw, sh = shot.size
            box = (max(0, x), max(0, y), min(sw, x + w), min(sh, y + h))
            shot.crop(box).save(path)
            return path
        except Exception:
            pass
    for argv in (["scrot", "--overwrite", "--window", str(wid), path], ["import", "-window", str(wid), path]):
        r = run(argv, timeout=20)
        if r is not None and r.returncode == 0 and os.path.getsize(path) > 0:
            return path
    os.unlink(path)
    return None


def read_screen(app_name, grep=None):
    log(f"📖 Reading screen text using PaddleOCR for {app_name}...")
    wid = find_window(app_name)
    if not wid:
        return {"error": f"Window not found for '{app_name}'"}
    try:
        time.sleep(0.5)
        x, y, w, h = geometry(wid)
        path = capture(wid, x, y, w, h)
        if path is None:
            return {"error": f"Could not capture window {wid}"}
        try:
            started = time.time()
            result = get_ocr().ocr(path, cls=False)
            log(f"⚡ OCR took {time.time() - started:.2f} seconds")
        finally:
            os.unlink(path)
        items = []
        for line in (result[0] if result and result[0] else []):
            box, (text, confidence) = line[0], line[1]
            if grep and grep.lower() not in text.lower():
                continue
            xs, ys = [p[0] for p in box], [p[1] for p in box]
            items.append({
                "text": text,
                "x": int(x + (min(xs) + max(xs)) / 2),
                "y": int(y + (min(ys) + max(ys)) / 2),
                "width": int(max(xs) - min(xs)),
                "height": int(max(ys) - min(ys)),
                "confidence": float(confidence),
            })
        return items
    except Exception as e:
        return {"error": str(e) or type(e).__name__, "trace": traceback.format_exc()}


def window_top(app_name):
    wid = find_window(app_name)
    return geometry(wid)[1] if wid else 0


# ---- actions -----------------------------------------------------------------------------

def launch(app):
    log(f"🚀 Attempting to launch '{app}'...")
    name = app.lower()
    for program in (shutil.which(name), f"/usr/bin/{name}", f"/usr/local/bin/{name}", name):
        if not program or (os.path.isabs(program) and not os.access(program, os.X_OK)):
            continue
        try:
            subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        except OSError:
            continue
        print(f"✅ Launched {app}. Waiting for window...")
        time.sleep(5)
        return 0
    print(f"❌ Failed to launch {app}")
    return 1


def wait(text):
    words = (text or "").split()
    try:
        duration = float(words[0]) if words else 1.0
    except ValueError:
        duration = 1.0
    print(f"⏱️ Waiting for {duration}s...")
    time.sleep(duration)
    return 0


def clear_and_type(gui, text):
    gui.write(text, interval=0.1)
    time.sleep(0.5)
    gui.press("enter")


def search(app, text):
    if not text:
        print("❌ Search requires text")
        return 1
    print(f"🔍 Searching for '{text}' in {app}...")
    items = read_screen(app)
    if isinstance(items, dict):
        print(json.dumps(items))
        return 1
    candidates = [i for i in items if "search" in i["text"].lower()]
    if not candidates:
        candidates = [i for i in items if "all music" in i["text"].lower() or "quaverly" in i["text"].lower()]
    target = None
    placeholders = [i for i in candidates if "search..." in i["text"].lower() or "search music" in i["text"].lower()]
    if placeholders:
        target = min(placeholders, key=lambda i: i["y"])
    elif candidates:
        top = window_top(app)
        below = [i for i in candidates if i["y"] > top + 80]
        target = min(below or candidates, key=lambda i: i["y"])
    gui = pyautogui()
    if target is not None:
        print(f"🖱️ Clicking 'Search' landmark at ({target['x']}, {target['y']})")
        gui.click(target["x"], target["y"])
        time.sleep(1)
        for _ in range(2):
            gui.hotkey("ctrl", "a")
            time.sleep(0.3)
            gui.press("backspace")
            time.sleep(0.3)
        clear_and_type(gui, text)
        print(f"✅ DONE: Search for '{text}' submitted. Waiting for results...")
    else:
        print("⚠️ 'Search' landmark not found via OCR, trying direct type fallbacks...")
        for keys in (("ctrl", "f"), ("ctrl", "l"), ("ctrl", "k")):
            gui.hotkey(*keys)
            time.sleep(0.5)
        gui.hotkey("ctrl", "a")
        time.sleep(0.3)
        gui.press("backspace")
        time.sleep(0.3)
        clear_and_type(gui, text)
        print(f"✅ DONE: Fallback search for '{text}' submitted. Waiting...")
    time.sleep(2.5)
    return 0


def click(app, text):
    if not text:
        print("❌ --text required for click action")
        return 1
    last = text.lower().startswith("last ")
    target_text = text[5:].strip() if last else text
    items = read_screen(app)
    if isinstance(items, dict):
        print(json.dumps(items))
        return 1
    if "No results found" in json.dumps(items):
        print(f"❌ Error: 'No results found' detected on screen. Cannot click '{target_text}'")
        return 1
    matches = [i for i in items if target_text.lower() in i["text"].lower()]
    if not matches:
        print(f"❌ Text '{target_text}' not found")
        return 1
    if last:
        top = window_top(app)
        below = [i for i in matches if i["y"] > top + 120]
        target = max(below or matches, key=lambda i: i["y"])
    else:
        target = matches[0]
    print(f"🖱️ Clicking '{target['text']}' at ({target['x']}, {target['y']})")
    pyautogui().click(target["x"], target["y"])
    print(f"✅ SUCCESS: Clicked '{target['text']}'")
    return 0


# ---- arguments -----------------------------------------------------------------------------

def json_object(arg):
    try:
        value = json.loads(arg)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def parse(argv):
    """(action, app, text) from the word form, the option form or one JSON object."""
    spec = json_object(argv[0]) if len(argv) == 1 else None
    if spec is not None:
        action = str(spec.get("action") or "").lower()
        text = spec.get("text")
        return (action if action in ACTIONS else None), str(spec.get("app") or "active"), \
            "" if text is None else str(text)
    words = argv[0].split() if len(argv) == 1 and " " in argv[0].strip() else list(argv)
    app, text = "active", ""
    if words and words[0].lower() in ACTIONS:
        action, rest = words[0].lower(), words[1:]
        if action == "launch":
            app = rest[0] if rest else app
            return action, app, ""
        kept, i = [], 0
        while i < len(rest):
            if rest[i] == "--app" and i + 1 < len(rest):
                app, i = rest[i + 1], i + 2
            elif rest[i].startswith("--"):
                i += 2
            else:
                kept.append(rest[i])
                i += 1
        return action, app, " ".join(kept)
    action, i = None, 0
    while i < len(words):
        key = words[i]
        value = words[i + 1] if i + 1 < len(words) else None
        if key in ("--action", "--app", "--text") and value is not None:
            if key == "--action":
                action = value.lower() if value.lower() in ACTIONS else None
            elif key == "--app":
                app = value
            else:
                text = value
            i += 2
        else:
            i += 1
    return action, app, text


def main(argv):
    action, app, text = parse(argv)
    if not action:
        print(f"❌ No action specified in arguments: {argv}")
        return 1
    if action == "launch":
        return launch(app)
    if action == "wait":
        return wait(text)
    if action == "get_text":
        result = read_screen(app, text or None)
        print(json.dumps(result, indent=2))
        return 1 if isinstance(result, dict) else 0
    if action == "get_state":
        result = read_screen(app)
        texts = [] if isinstance(result, dict) else sorted({i["text"].strip() for i in result if i["text"].strip()})
        print(json.dumps(texts))
        return 1 if isinstance(result, dict) else 0
    if action == "search":
        return search(app, text)
    return click(app, text)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
