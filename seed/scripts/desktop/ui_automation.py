#!/usr/bin/env python3
"""Desktop automation of one application: text recognition (PaddleOCR), the accessibility tree
(AT-SPI) and pointer and keyboard input (pyautogui, xdotool, wmctrl).

usage: ui_automation.py --action ACTION [--app APP] [--text TEXT] [--x X] [--y Y] [--key KEY]
                        [--no-launch] [--clear | --no-clear] [--submit]
       ui_automation.py '{"action": "click", "app": "quaverly", "text": "Play"}'
       ui_automation.py 'search Blue in Green --app quaverly'     (action, then its text)
Actions: play_song, search, get_screen_text, click, launch, scroll, type, focus, wait,
close_active, check_app (InstallApp), status, get_ui_tree, wait_for_text, analyze_repo.
"""
import os

os.environ["PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK"] = "True"
os.environ["FLAGS_use_onednn"] = "0"
os.environ["FLAGS_use_mkldnn"] = "0"

import argparse
import hashlib
import json
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ACTIONS = ("play_song", "search", "get_screen_text", "click", "launch", "scroll", "type", "focus", "wait",
           "close_active", "check_app", "InstallApp", "status", "get_ui_tree", "wait_for_text", "analyze_repo")
PLAYER_TITLE = "Quaverly Player"
CONFIG_PATH = os.path.join(os.path.expanduser("~"), ".config", "kelvarin", "apps.json")
WINDOW_TITLES = {
    "chrome": "Google Chrome", "google chrome": "Google Chrome", "google-chrome": "Google Chrome",
    "chromium": "Chromium", "firefox": "Mozilla Firefox", "spotify": "Spotify",
    "vscode": "Visual Studio Code", "code": "Visual Studio Code", "vs code": "Visual Studio Code",
    "terminal": "Terminal", "quaverly": PLAYER_TITLE, PLAYER_TITLE.lower(): PLAYER_TITLE,
    "slack": "Slack", "discord": "Discord", "files": "Files", "nautilus": "Files", "gedit": "gedit",
    "calculator": "Calculator", "vlc": "VLC",
}
LAUNCH_COMMANDS = {
    "chrome": ["google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "chrome"],
    "firefox": ["firefox"], "spotify": ["spotify"], "quaverly": ["quaverly"],
    "calculator": ["gnome-calculator", "kcalc", "gcalctool", "calculator"],
    "browser": ["google-chrome", "firefox", "chromium"],
    "editor": ["gedit", "kate", "mousepad", "code"],
}
BROWSERS = ("chrome", "google-chrome", "firefox", "chromium", "brave", "edge", "browser")
INTERESTING_ROLES = {"push button", "text", "link", "menu item", "check box", "radio button", "entry", "combo box",
                     "toggle button", "page tab", "label", "document", "document web", "document frame",
                     "web area", "heading", "list item"}
CONTAINER_ROLES = {"frame", "panel", "application", "window", "filler", "scroll pane", "layered pane",
                   "root pane", "split pane"}
DOCUMENT_ROLES = {"document", "document web", "document frame", "web area"}
SEARCH_ROLES = {"entry", "text", "push button", "glossary", "icon", "label", "autocomplete"}
SEARCH_WORDS = ("search", "find", "jump to", "filter", "category", "categories", "type to", "address", "url",
                "omnibox")

ocr = None
Atspi = None
gui = None


def log(message):
    print(message, file=sys.stderr)


def run(argv, timeout=15):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        return None


def output(argv):
    r = run(argv)
    return r.stdout if r is not None and r.returncode == 0 else ""


# ---- start-up ----------------------------------------------------------------------------

def init_backends():
    global ocr, Atspi, gui
    try:
        from paddleocr import PaddleOCR
        ocr = PaddleOCR(lang="en", use_angle_cls=False, use_gpu=False, show_log=False)
        log("🌀 Initialized PaddleOCR engine backend.")
    except Exception as e:
        log(f"❌ CRITICAL: Failed to init PaddleOCR: {e}. Automation will fail.")
        sys.exit(1)
    try:
        import gi
    except ImportError:
        log("❌ python3-gi is required (install python3-gi and gir1.2-atspi-2.0).")
        sys.exit(1)
    Atspi = load_atspi(gi)
    try:
        import pyautogui
    except Exception as e:
        log(f"❌ pyautogui is not available ({e}). Install it with: pip install pyautogui")
        sys.exit(1)
    pyautogui.FAILSAFE = False
    gui = pyautogui


# libatspi aborts the whole process when the accessibility bus cannot be reached, so a child
# process tries it first; without a bus the accessibility features report that they are missing.
ATSPI_PROBE = ("import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi; "
               "Atspi.get_desktop(0).get_child_count()")


def load_atspi(gi):
    try:
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as binding
    except (ImportError, ValueError):
        return None
    probe = run([sys.executable, "-c", ATSPI_PROBE], timeout=10)
    return binding if probe is not None and probe.returncode == 0 else None


def load_profiles():
    try:
        with open(CONFIG_PATH) as fh:
            data = json.load(fh)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


# ---- windows -----------------------------------------------------------------------------

def geometry(wid):
    report = output(["xdotool", "getwindowgeometry", str(wid)])
    pos = re.search(r"Position:\s*(-?\d+),(-?\d+)", report)
    size = re.search(r"Geometry:\s*(\d+)x(\d+)", report)
    if not pos or not size:
        return 0, 0, 0, 0
    return int(pos.group(1)), int(pos.group(2)), int(size.group(1)), int(size.group(2))


def search_ids(name):
    return [w for w in output(["xdotool", "search", "--name", name]).split() if w.isdigit()]


def largest(ids, minimum):
    best, area = None, 0
    for wid in ids:
        _, _, w, h = geometry(wid)
        if w > minimum and h > minimum and w * h > area:
            best, area = wid, w * h
    return best


def window_title(app_name):
    key = app_name.lower().strip()
    profile = load_profiles().get(key) or {}
    if isinstance(profile, dict) and profile.get("window_title"):
        return profile["window_title"]
    if key in WINDOW_TITLES:
        return WINDOW_TITLES[key]
    best = largest(search_ids(app_name), 100)
    if best:
        best_title = output(["xdotool", "getwindowname", best]).strip()
        if best_title:
            log(f"🔍 Dynamic window found for '{app_name}': '{best_title}'")
            return best_title
    return app_name


def activate(wid):
    run(["xdotool", "windowactivate", "--sync", str(wid)])
    run(["xdotool", "windowraise", str(wid)])
    return str(wid)


def focus_window(title, alternates=True):
    log(f"🎯 Focusing '{title}'...")
    run(["wmctrl", "-a", title])
    ids = search_ids(title)
    wid = largest(ids, 200) or (ids[-1] if ids else None)
    if wid is None:
        for line in output(["wmctrl", "-l"]).splitlines():
            parts = line.split(None, 3)
            if len(parts) == 4 and title.lower() in parts[3].lower():
                log(f"🎯 Found partial match: '{parts[3]}'")
                run(["wmctrl", "-i", "-a", parts[0]])
                wid = str(int(parts[0], 16))
                break
    if wid is not None:
        return activate(wid)
    if alternates and title.lower() in ("chrome", "google-chrome", "chromium"):
        for other in ("Google Chrome", "Chromium"):
            found = focus_window(other, alternates=False)
            if found:
                return found
    return None


def active_window():
    return output(["xdotool", "getactivewindow"]).strip() or None


def app_window(app_name):
    return active_window() if app_name == "active" else focus_window(window_title(app_name))


def capture(wid, extra=()):
    fd, path = tempfile.mkstemp(prefix="ui_capture_", suffix=".png")
    os.close(fd)
    r = run(["import", "-window", str(wid), *extra, path], timeout=30)
    if r is None or r.returncode != 0 or os.path.getsize(path) == 0:
        os.unlink(path)
        return None
    return path


def recognise(wid):
    """[(text, (x1, y1, x2, y2), confidence)] in window coordinates."""
    path = capture(wid)
    if path is None:
        raise RuntimeError(f"could not capture window {wid}")
    try:
        result = ocr.ocr(path, cls=False)
    finally:
        os.unlink(path)
    words = []
    for line in (result[0] if result and result[0] else []):
        box, (text, confidence) = line[0], line[1]
        xs, ys = [p[0] for p in box], [p[1] for p in box]
        words.append((text.strip(), (min(xs), min(ys), max(xs), max(ys)), float(confidence)))
    return words


# ---- screen reading ----------------------------------------------------------------------

def read_screen(app_name, grep=None):
    log(f"📖 Reading screen text for {app_name} (grep: {grep})...")
    wid = app_window(app_name)
    if not wid:
        log(f"❌ Could not focus {app_name}.")
        return {"error": "Window not found"}
    try:
        time.sleep(0.5)
        ox, oy, _, _ = geometry(wid)
        words = sorted(recognise(wid), key=lambda w: (w[1][1], w[1][0]))
        if grep:
            words = [w for w in words if grep.lower() in w[0].lower()]
        lines = []
        for word in words:
            middle = (word[1][1] + word[1][3]) / 2
            for line in lines:
                if abs((line["box"][1] + line["box"][3]) / 2 - middle) < 8:
                    line["words"].append(word)
                    b = line["box"]
                    line["box"] = [min(b[0], word[1][0]), min(b[1], word[1][1]),
                                   max(b[2], word[1][2]), max(b[3], word[1][3])]
                    break
            else:
                lines.append({"words": [word], "box": list(word[1])})
        out = []
        for line in lines:
            ordered = sorted(line["words"], key=lambda w: w[1][0])
            text = " ".join(w[0] for w in ordered)
            x1, y1, x2, y2 = line["box"]
            cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
            if grep and grep.lower() in text.lower():
                hits = [w for w in ordered if w[0].lower() in grep.lower() or grep.lower() in w[0].lower()]
                if hits:
                    cx = (min(w[1][0] for w in hits) + max(w[1][2] for w in hits)) / 2
                    cy = (min(w[1][1] for w in hits) + max(w[1][3] for w in hits)) / 2
            out.append({"text": text, "x": int(ox + cx), "y": int(oy + cy),
                        "width": int(x2 - x1), "height": int(y2 - y1)})
        return out
    except Exception as e:
        return {"error": str(e) or type(e).__name__}


def find_text(wid, target):
    ox, oy, _, _ = geometry(wid)
    found = []
    for text, (x1, y1, x2, y2), _ in recognise(wid):
        if target.lower() in text.lower():
            sx, sy = int(ox + (x1 + x2) / 2), int(oy + (y1 + y2) / 2)
            log(f"👁️ [Paddle] Found candidate '{text}' at Screen({sx},{sy})")
            found.append({"text": text, "x": sx, "y": sy})
    return found


def below_header(matches, wid, offset=80):
    top = geometry(wid)[1]
    lower = [m for m in matches if m["y"] > top + offset]
    return (lower or matches)[0]


# ---- accessibility ------------------------------------------------------------------------

def role(acc):
    try:
        return acc.get_role_name() or ""
    except Exception:
        return ""


def name(acc):
    try:
        return acc.get_name() or ""
    except Exception:
        return ""


def children(acc):
    try:
        return [acc.get_child_at_index(i) for i in range(acc.get_child_count())]
    except Exception:
        return []


def has_state(acc, *states):
    try:
        state_set = acc.get_state_set()
        return any(state_set.contains(s) for s in states)
    except Exception:
        return False


def extents(acc):
    try:
        e = acc.get_extents(Atspi.CoordType.SCREEN)
        return e.x, e.y, e.width, e.height
    except Exception:
        return 0, 0, 0, 0


def find_application(app_name):
    desktop = Atspi.get_desktop(0)
    apps = [a for a in children(desktop) if a is not None]
    if app_name in ("", "active"):
        for app in apps:
            if any(has_state(w, Atspi.StateType.ACTIVE) for w in children(app)):
                return app, None
        return None, {"error": "No active window found and no app name provided."}
    wanted = app_name.lower()
    for app in apps:
        n = name(app).lower()
        if n and (wanted in n or n in wanted):
            return app, None
    log(f"⚠️ App '{app_name}' not found by name, deep searching...")
    for app in apps:
        if any(wanted in name(w).lower() for w in children(app)):
            return app, None
    return None, None


def walk(acc, bounds, path, depth, out):
    if acc is None or depth > 15:
        return
    r = role(acc)
    here = f"{path} > {r}" if path else r
    visible = has_state(acc, Atspi.StateType.VISIBLE, Atspi.StateType.SHOWING)
    x, y, w, h = extents(acc)
    n = name(acc)
    if (r in INTERESTING_ROLES or n) and visible and w > 1 and h > 1 and x > -5000 and y > -5000:
        cx, cy = x + w // 2, y + h // 2
        bx, by, bw, bh = bounds
        inside = bx <= cx <= bx + bw and by <= cy <= by + bh
        out.append({"text": n, "role": r, "path": here, "x": cx, "y": cy, "width": w, "height": h,
                    "visibility": "visible" if inside else "off-screen"})
    if visible or r in CONTAINER_ROLES or r in DOCUMENT_ROLES:
        kids = children(acc)
        if not kids and depth < 3:
            time.sleep(0.05)
            kids = children(acc)
        for child in kids:
            walk(child, bounds, here, depth + 1, out)


def first_descendant(acc, roles, depth=0):
    if acc is None or depth > 15:
        return None
    for child in children(acc):
        if role(child) in roles:
            return child
        found = first_descendant(child, roles, depth + 1)
        if found is not None:
            return found
    return None


def visual_hash(app_name):
    wid = active_window() if app_name in ("", "active") else focus_window(window_title(app_name))
    path = capture(wid, ("-resize", "640x480!")) if wid else None
    if path is None:
        return "0" * 32
    try:
        with open(path, "rb") as fh:
            return hashlib.md5(fh.read()).hexdigest()
    finally:
        os.unlink(path)


def ui_tree(app_name):
    if Atspi is None:
        return {"error": "Atspi not available. Please install python3-gi and at-spi2-core."}
    app, error = find_application(app_name)
    if error:
        return error
    if app is None:
        return []
    bounds = (0, 0, 1920, 1080)
    for child in children(app):
        if role(child) in ("frame", "window") and extents(child)[2] > 1:
            bounds = extents(child)
            break
    elements = []
    walk(app, bounds, "", 0, elements)
    if app_name.lower() == "chrome" and len(elements) <= 1:
        doc = first_descendant(app, DOCUMENT_ROLES | {"page"})
        if doc is not None:
            walk(doc, bounds, role(doc), 0, elements)
    return {"elements": elements, "visual_hash": visual_hash(app_name)}


def accessible_elements(app_name):
    tree = ui_tree(app_name)
    return tree.get("elements", []) if isinstance(tree, dict) else []


# ---- safety, launch, search, click ----------------------------------------------------------

def click_allowed(x, y, app_name):
    wid = focus_window(window_title(app_name))
    wx, wy, width, height = geometry(wid) if wid else (0, 0, 0, 0)
    if not wid or width == 0 or height == 0:
        log(f"⚠️ Warning: no window geometry for '{app_name}'; click not checked.")
        return True
    if not (wx <= x < wx + width and wy <= y < wy + height):
        log(f"❌ Safety Violation: Click ({x},{y}) is outside window bounds ({wx},{wy} {width}x{height}).")
        return False
    if y < wy + 40 and x >= wx + width - 120:
        log(f"❌ Safety Violation: Click ({x},{y}) is in Window Controls Safety Zone (Top-Right).")
        return False
    if y < wy + 30:
        log(f"⚠️ Warning: Click ({x},{y}) is in Title Bar/Header area.")
    return True


def launch_commands(app_name):
    key = app_name.lower().strip()
    return LAUNCH_COMMANDS.get(key, [key])


def try_launch(app_name, command):
    program = shutil.which(command)
    if program is None:
        return None
    subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    for _ in range(10):
        time.sleep(1)
        if focus_window(window_title(app_name)):
            print(f"✅ Verified: '{app_name}' launched and focused.")
            return True
    print(f"❌ Failed to launch '{app_name}'. Process started but window not found.")
    return False


def launch_app(app_name):
    if focus_window(window_title(app_name)):
        print(f"✅ App '{app_name}' is already running with a window. Skipping launch.")
        return True
    commands = launch_commands(app_name)
    if app_name.lower() not in commands:
        commands = commands + [app_name.lower()]
    for command in commands:
        result = try_launch(app_name, command)
        if result is not None:
            return result
    print(f"❌ Failed to launch '{app_name}'. No matching executable found.")
    return False


def search_app(app_name, query, no_launch):
    print(f"🔍 Searching for '{query}' in {app_name} (Hybrid Mode)...")
    title = window_title(app_name)
    wid = focus_window(title)
    if not wid:
        if no_launch:
            print(f"⚠️ App {app_name} not found and no_launch=True.")
            return False
        launch_app(app_name)
        wid = focus_window(title)
        if not wid:
            return False
    for element in accessible_elements(app_name):
        n = (element.get("text") or "").lower()
        if element.get("role") in SEARCH_ROLES and any(w in n for w in SEARCH_WORDS):
            gui.click(element["x"], element["y"])
            time.sleep(0.5)
            if element.get("role") == "entry":
                gui.hotkey("ctrl", "a")
            gui.write(query, interval=0.05)
            gui.press("enter")
            print("✅ Search submitted via Atspi.")
            return True
    for word in ("Search", "Type to search", "Find", "Jump to", "Quick actions"):
        matches = find_text(wid, word)
        if matches:
            target = below_header(matches, wid)
            gui.click(target["x"], target["y"])
            time.sleep(0.5)
            gui.hotkey("ctrl", "a")
            gui.write(query, interval=0.05)
            gui.press("enter")
            print("✅ Search submitted via OCR.")
            return True
    if app_name.lower() in BROWSERS:
        gui.hotkey("ctrl", "l")
        time.sleep(0.5)
        gui.write(query, interval=0.05)
        gui.press("enter")
        print("✅ Search submitted via Browser Shortcut.")
        return True
    print("❌ All search strategies failed.")
    return False


def click_text(app_name, text):
    wid = focus_window(window_title(app_name))
    if not wid:
        return False
    time.sleep(1)
    run(["xdotool", "windowraise", wid])
    elements = accessible_elements(app_name)
    exact = [e for e in elements if (e.get("text") or "").lower() == text.lower()]
    partial = sorted((e for e in elements if text.lower() in (e.get("text") or "").lower()),
                     key=lambda e: len(e.get("text") or ""))
    target = (exact or partial or [None])[0]
    if target is None:
        matches = find_text(wid, text)
        target = below_header(matches, wid) if matches else None
    if target is None:
        log(f"⚠️ Text '{text}' not found in {app_name} (Data nor Vision).")
        return False
    gui.click(target["x"], target["y"])
    return True


# ---- actions ---------------------------------------------------------------------------------

def play_song(args):
    if not args.text:
        print("❌ --text required for play_song")
        return 1
    profile = load_profiles().get(args.app.lower()) or {}
    command = profile.get("launch_cmd") or [args.app.lower()]
    title = window_title(args.app)
    wid = focus_window(title)
    if not wid:
        program = shutil.which(command[0])
        if program:
            subprocess.Popen([program, *command[1:]], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(5)
        wid = focus_window(title)
        if not wid:
            print("❌ Failed to find window after launch.")
            return 1
    matches = find_text(wid, "Search")
    if not matches:
        print("❌ 'Search' not found. Aborting to prevent hallucination.")
        return 1
    gui.click(matches[0]["x"], matches[0]["y"])
    time.sleep(1)
    gui.hotkey("ctrl", "a")
    gui.press("backspace")
    gui.write(args.text, interval=0.1)
    gui.press("enter")
    time.sleep(3)
    for keyword in [k for k in args.text.replace("-", " ").split() if len(k) > 2]:
        found = find_text(wid, keyword)
        if found:
            gui.click(found[0]["x"], found[0]["y"])
            gui.press("enter")
            print("✅ Playing!")
            return 0
    print("❌ No keywords found in OCR. Aborting to prevent hallucination.")
    return 1


def click(args):
    if args.x is not None and args.y is not None:
        win_title = window_title(args.app)
        wid = focus_window(win_title)
        if not wid:
            print(f"❌ Focus Failed: Could not find window matching '{win_title}' for app '{args.app}'. Aborting click.")
            return 1
        run(["xdotool", "windowraise", wid])
        time.sleep(0.5)
        print(f"🖱️ Clicking at ({args.x}, {args.y})...")
        if not click_allowed(args.x, args.y, args.app):
            print("⛔ Click aborted due to safety checks.")
            return 1
        run(["xdotool", "mousemove", str(args.x), str(args.y)])
        time.sleep(0.2)
        gui.click(args.x, args.y)
        print("✅ Click executed.")
        return 0
    if args.text:
        return 0 if click_text(args.app, args.text) else 1
    print("❌ --text (with --app) OR --x and --y required for click")
    return 1


def type_text(args):
    win_title = window_title(args.app)
    if not focus_window(win_title):
        print(f"❌ Focus Failed: Could not find window matching '{win_title}' for app '{args.app}'. Aborting type.")
        return 1
    if args.text:
        val = ""
        if Atspi is not None:
            try:
                focused = Atspi.get_desktop(0)
                val = focused_name(focused)
            except Exception:
                val = ""
        if val and (args.text.lower() in val.lower() or val.lower() in args.text.lower()):
            print(f"✅ Field already contains '{val}'. Skipping redundant typing.")
        else:
            if args.clear:
                gui.hotkey("ctrl", "a")
                gui.press("backspace")
                time.sleep(0.2)
            gui.write(args.text, interval=0.05)
    if args.key or args.submit:
        gui.press(args.key or "enter")
    return 0


def focused_name(desktop, depth=0):
    """Name of the element that has the keyboard focus, or ""."""
    if depth > 15:
        return ""
    for child in children(desktop):
        if has_state(child, Atspi.StateType.FOCUSED) and role(child) in ("entry", "text", "combo box"):
            return name(child)
        if depth < 15 and (depth < 2 or has_state(child, Atspi.StateType.SHOWING)):
            found = focused_name(child, depth + 1)
            if found:
                return found
    return ""


def analyze_repo(args):
    url = args.text or ""
    if not url:
        print("❌ --text/repo_url required for analyze_repo")
        return 1
    if not url.lower().startswith(("https://", "http://")):
        print(f"❌ Failed to clone repository: only http and https URLs are cloned: {url}")
        return 1
    dest = tempfile.mkdtemp(prefix="repo_")
    res = subprocess.run(["git", "-c", "protocol.allow=never", "-c", "protocol.https.allow=always",
                          "-c", "protocol.http.allow=always", "clone", "--depth", "1", "--", url, dest],
                         capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    if res.returncode != 0:
        shutil.rmtree(dest, ignore_errors=True)
        print(f"❌ Failed to clone repository: {res.stderr.decode()}")
        return 1
    print(f"✅ Repository cloned to {dest}")
    return 0


def dispatch(args):
    action = args.action
    if action == "play_song":
        return play_song(args)
    if action == "search":
        if not args.text:
            print("❌ --text required for search")
            return 1
        return 0 if search_app(args.app, args.text, args.no_launch) else 1
    if action == "get_screen_text":
        result = read_screen(args.app, args.text)
        print(json.dumps(result, indent=2))
        return 1 if isinstance(result, dict) else 0
    if action == "click":
        return click(args)
    if action == "launch":
        return 0 if launch_app(args.app) else 1
    if action == "scroll":
        direction, amount = (args.text or "down"), (args.y if args.y is not None else 300)
        if direction == "down":
            log(f"📜 Scrolling DOWN {amount} pixels...")
            gui.scroll(-amount)
        else:
            log(f"📜 Scrolling UP {amount} pixels...")
            gui.scroll(amount)
        return 0
    if action == "type":
        return type_text(args)
    if action == "focus":
        return 0 if focus_window(window_title(args.app)) else 1
    if action == "wait":
        seconds = args.y if args.y is not None else 5
        print(f"⏳ Waiting for {seconds} seconds...")
        time.sleep(seconds)
        return 0
    if action == "close_active":
        method = (args.text or "escape").lower()
        gui.hotkey("alt", "f4") if method == "alt+f4" else gui.press("escape")
        time.sleep(0.3)
        return 0
    if action in ("check_app", "InstallApp"):
        for a in launch_commands(args.app):
            if shutil.which(a):
                log(f"✅ Found {args.app} as {a}")
                return 0
        log(f"❌ {args.app} not found on system.")
        return 1
    if action == "status":
        running = focus_window(window_title(args.app)) is not None
        log(f"✅ {args.app} is RUNNING." if running else f"❌ {args.app} is NOT RUNNING.")
        return 0 if running else 1
    if action == "get_ui_tree":
        result = ui_tree(args.app)
        print(json.dumps(result, indent=2))
        return 1 if isinstance(result, dict) and "error" in result else 0
    if action == "wait_for_text":
        if not args.app or not args.text:
            log("❌ --app and --text required for wait_for_text")
            return 1
        timeout = args.y if args.y is not None else 20
        print(f"⏳ Waiting for text '{args.text}' in {args.app} (timeout={timeout}s)...")
        deadline = time.monotonic() + timeout
        while True:
            reading = read_screen(args.app)
            if args.text.lower() in json.dumps(reading, ensure_ascii=False).lower():
                print(f"✅ Found text '{args.text}'!")
                return 0
            if time.monotonic() >= deadline:
                print(f"❌ Timeout waiting for '{args.text}'")
                return 1
            time.sleep(2)
    return analyze_repo(args)


# ---- arguments -------------------------------------------------------------------------------

OPTIONS = ("--action", "--text", "--app", "--x", "--y", "--key", "--no-launch", "--clear", "--no-clear", "--submit",
           "--sx", "--sy", "--rx", "--ry", "--debug-draw")


def build_parser():
    p = argparse.ArgumentParser(description="Desktop automation of one application.")
    p.add_argument("--action", required=True)
    p.add_argument("--text")
    p.add_argument("--app", default="quaverly")
    p.add_argument("--x", type=int)
    p.add_argument("--y", type=int)
    p.add_argument("--key")
    p.add_argument("--no-launch", action="store_true")
    p.add_argument("--clear", dest="clear", action="store_true", default=True)
    p.add_argument("--no-clear", dest="clear", action="store_false")
    p.add_argument("--submit", action="store_true")
    for ignored in ("--sx", "--sy", "--rx", "--ry"):
        p.add_argument(ignored, type=int)
    p.add_argument("--debug-draw", action="store_true")
    return p


def single_argument(arg):
    """The tool executor passes one argument: a JSON object, an option string or 'ACTION text...'."""
    try:
        spec = json.loads(arg)
    except ValueError:
        spec = None
    if isinstance(spec, dict):
        argv = []
        for key, value in spec.items():
            option = "--" + key.replace("_", "-")
            if option not in OPTIONS:
                continue  # notes such as `observation` and `intent` that the call shape carries
            if key == "clear" and value is False:
                argv.append("--no-clear")
            elif isinstance(value, bool):
                if value:
                    argv.append(option)
            elif value is not None:
                argv += [option, str(value)]
        return argv
    words = shlex.split(arg)
    if not words or words[0].startswith("--"):
        return words
    argv, text, i = ["--action", words[0]], [], 1
    while i < len(words):
        if words[i].startswith("--"):
            argv.append(words[i])
            if i + 1 < len(words) and not words[i + 1].startswith("--"):
                argv.append(words[i + 1])
                i += 1
        else:
            text.append(words[i])
        i += 1
    return argv + (["--text", " ".join(text)] if text else [])


def main(argv):
    if len(argv) == 1:
        try:
            argv = single_argument(argv[0])
        except ValueError as e:
            print(f"❌ Cannot read arguments: {e}", file=sys.stderr)
            return 2
    args = build_parser().parse_args(argv)
    if args.action not in ACTIONS:
        log(f"❌ Unknown action: {args.action}")
        return 1
    init_backends()
    return dispatch(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
