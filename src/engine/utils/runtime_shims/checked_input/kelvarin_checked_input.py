"""Sends a supervised desktop tool's keys and pointer input through Kelvarin's desktop helper,
which checks the destination the supervision gate decided before every event."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Key names as pyautogui and xdotool spell them, to the helper's key codes.
_NAMED = {
    "ctrl": 0x11, "control": 0x11, "ctrlleft": 0x11, "ctrlright": 0x11, "control_l": 0x11, "control_r": 0x11,
    "alt": 0x12, "altleft": 0x12, "altright": 0x12, "alt_l": 0x12, "alt_r": 0x12, "option": 0x12,
    "shift": 0x10, "shiftleft": 0x10, "shiftright": 0x10, "shift_l": 0x10, "shift_r": 0x10,
    "win": 0x5B, "winleft": 0x5B, "winright": 0x5B, "super": 0x5B, "super_l": 0x5B, "super_r": 0x5B,
    "cmd": 0x5B, "command": 0x5B, "meta": 0x5B,
    "enter": 0x0D, "return": 0x0D, "kp_enter": 0x0D, "\n": 0x0D, "\r": 0x0D,
    "tab": 0x09, "\t": 0x09, "esc": 0x1B, "escape": 0x1B, "backspace": 0x08, "del": 0x2E, "delete": 0x2E,
    "space": 0x20, " ": 0x20, "up": 0x26, "down": 0x28, "left": 0x25, "right": 0x27, "home": 0x24, "end": 0x23,
    "pageup": 0x21, "page_up": 0x21, "prior": 0x21, "pgup": 0x21,
    "pagedown": 0x22, "page_down": 0x22, "next": 0x22, "pgdn": 0x22,
}


def refuse(words):
    """Ends the tool's run failed: the engine reads the words from the report file, so a script
    that ignores a program's exit status still cannot read as completed."""
    report = os.environ.get("KELVARIN_INPUT_REPORT")
    if report:
        with open(report, "a", encoding="utf-8") as fh:
            fh.write(words + "\n")
    sys.stdout.flush()
    sys.stderr.write("❌ " + words + "\n")
    sys.stderr.flush()
    os._exit(3)


def key(name):
    """The helper's form of one key, or a refusal for a key it cannot send."""
    text = str(name)
    lowered = text.lower()
    if lowered in _NAMED:
        return {"vk": _NAMED[lowered]}
    if len(lowered) in (2, 3) and lowered[0] == "f" and lowered[1:].isdigit() and 1 <= int(lowered[1:]) <= 12:
        return {"vk": 0x70 + int(lowered[1:]) - 1}
    if len(text) == 1:
        return {"char": text}
    refuse(f"The key '{text}' is not one the checked desktop input can send; nothing was sent.")


def destination():
    raw = os.environ.get("KELVARIN_INPUT_DESTINATION", "")
    try:
        found = json.loads(raw) if raw else None
    except ValueError:
        found = None
    return found if isinstance(found, dict) and "id" in found else None


def _window(report):
    w = report.get("window")
    if not isinstance(w, dict) or not w.get("title") and not w.get("process"):
        return "no window"
    name = f"window '{w.get('title', '')}'"
    if w.get("process"):
        name += f" ({w['process']})"
    return ("Kelvarin's own " + name) if w.get("own") else name


def _named(dest):
    name = f"window '{dest.get('title', '')}'"
    if dest.get("process"):
        name += f" ({dest['process']})"
    return name


def _why(report):
    check = report.get("check")
    where = _window(report)
    if check == "halted":
        return "the operator paused or stopped the session"
    if check == "grabbed":
        return f"another program holds the {report.get('grab') or 'keyboard'} (a menu, popup or switcher)"
    if check == "popup":
        return f"a popup or menu ({where}) lies over the point"
    if check == "became_own":
        return f"the destination now shows Kelvarin's own page ({where})"
    if check == "not_receiving":
        return f"it does not receive the input ({where} does)"
    if where.startswith("Kelvarin's own"):
        return f"the focus or the window on top is {where}, which no desktop action may touch"
    return f"the input would go to {where}"


def send(ops, what, chars=0):
    """Sends `ops` to the gate's destination; refuses (ending the run) unless all went there."""
    # A step of this run was refused already (a window it meant to bring forward, say): what the
    # script sends after it was meant for a window it did not get, so none of it goes out.
    report_file = os.environ.get("KELVARIN_INPUT_REPORT")
    if report_file and os.path.exists(report_file) and os.path.getsize(report_file) > 0:
        refuse(f"An earlier step of this tool was refused, so {what} did not go out.")
    dest = destination()
    if dest is None:
        refuse(f"No checked destination was decided for this action, so {what} did not go out. Name the "
               "window and the position in the tool's arguments (a click at x and y, keys to the focused window).")
    # The helper checks keys against the focus and pointer input against the window at the point or
    # under the pointer: input of the other sort, or a move elsewhere, would go out unchecked.
    keys = dest.get("kind") == "keys"
    for op in ops:
        if (op["op"] in ("key_down", "key_up", "key_click", "text")) != keys:
            refuse(f"{what[0].upper()}{what[1:]} is not what the action's checked destination was decided for "
                   f"({'keys to the focused window' if keys else 'the pointer'}); nothing was sent.")
        if op["op"] == "move" and dest.get("kind") == "point" and (op["x"], op["y"]) != (dest.get("x"), dest.get("y")):
            refuse(f"{what[0].upper()}{what[1:]} goes to ({op['x']}, {op['y']}), not to the checked position "
                   f"({dest.get('x')}, {dest.get('y')}); nothing was sent.")
    helper = os.environ.get("KELVARIN_DESKTOP_HELPER", "")
    if not helper:
        refuse(f"Kelvarin's desktop helper is not known to this run, so {what} did not go out.")
    request = {"ops": ops, "destination": dict(dest, activate=False)}
    try:
        done = subprocess.run([helper, "input"], input=json.dumps(request), capture_output=True, text=True,
                              timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        refuse(f"The desktop helper could not send {what} ({e}).")
    try:
        report = json.loads(done.stdout.strip() or "null")
    except ValueError:
        report = None
    if isinstance(report, dict) and report.get("ok"):
        return
    if not isinstance(report, dict) or "check" not in report:
        detail = (report or {}).get("error") or (report or {}).get("init_error") or done.stderr.strip() or done.stdout
        refuse(f"The desktop helper did not send {what}: {detail}")
    typed = report.get("typed", 0)
    went = f"{typed} of {chars} characters went to the {_named(dest)}; nothing more" if chars else "Nothing more"
    refuse(f"{what[0].upper()}{what[1:]} did not all go to the {_named(dest)}: {_why(report)}. {went} was sent.")


def own_windows():
    """The ids of Kelvarin's own windows as the helper knows them, or None when it cannot tell."""
    helper = os.environ.get("KELVARIN_DESKTOP_HELPER", "")
    try:
        done = subprocess.run([helper, "windows"], capture_output=True, text=True, timeout=60) if helper else None
        listed = json.loads(done.stdout) if done and done.returncode == 0 else None
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None
    if not isinstance(listed, list):
        return None
    return {str(w.get("id")) for w in listed if isinstance(w, dict) and w.get("own")}


def real_path_entries():
    """sys.path / PATH entries after this folder: where the real module or program lies."""
    return [p for p in sys.path if os.path.abspath(p or ".") != HERE]
