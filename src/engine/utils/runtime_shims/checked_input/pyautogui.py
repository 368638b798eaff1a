"""pyautogui for a supervised desktop tool: input goes through Kelvarin's checked desktop input;
reads (screenshot, position, size, locate...) come from the real module found after this one."""
import importlib.machinery
import importlib.util
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelvarin_checked_input as checked  # noqa: E402

FAILSAFE = False
PAUSE = 0.0
_real = None


def _real_module():
    global _real
    if _real is None:
        spec = importlib.machinery.PathFinder.find_spec("pyautogui", checked.real_path_entries())
        if spec is None or spec.loader is None:
            raise ImportError("pyautogui is not installed (install it with: pip install pyautogui)")
        _real = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(_real)
    return _real


def __getattr__(name):
    if name.startswith("__"):
        raise AttributeError(name)
    return getattr(_real_module(), name)


def _point(x, y):
    if isinstance(x, (tuple, list)) and y is None:
        x, y = x[0], x[1]
    return (None, None) if x is None or y is None else (int(x), int(y))


def _move_ops(x, y):
    return [] if x is None else [{"op": "move", "x": x, "y": y}]


def click(x=None, y=None, clicks=1, interval=0.0, button="left", **_):
    x, y = _point(x, y)
    ops = _move_ops(x, y) + [{"op": "click", "button": "right" if button == "right" else "left"}] * int(clicks)
    checked.send(ops, "the click")


def doubleClick(x=None, y=None, interval=0.0, button="left", **_):
    click(x, y, clicks=2, button=button)


def rightClick(x=None, y=None, **_):
    click(x, y, button="right")


def moveTo(x=None, y=None, duration=0.0, **_):
    x, y = _point(x, y)
    if x is not None:
        checked.send(_move_ops(x, y), "the pointer move")


def scroll(clicks, x=None, y=None, **_):
    x, y = _point(x, y)
    checked.send(_move_ops(x, y) + [{"op": "scroll", "amount": int(clicks), "axis": "vertical"}], "the scroll")


def hscroll(clicks, x=None, y=None, **_):
    x, y = _point(x, y)
    checked.send(_move_ops(x, y) + [{"op": "scroll", "amount": int(clicks), "axis": "horizontal"}], "the scroll")


vscroll = scroll


def write(message, interval=0.0, **_):
    if isinstance(message, str):
        checked.send([{"op": "text", "text": message}], "the typed text", chars=len(message))
    else:
        for name in message:
            press(name)


typewrite = write


def press(keys, presses=1, interval=0.0, **_):
    names = [keys] if isinstance(keys, str) else list(keys)
    ops = [{"op": "key_click", "key": checked.key(n)} for n in names] * int(presses)
    checked.send(ops, "the key press")


def hotkey(*keys, **_):
    if not keys:
        return
    held = [checked.key(n) for n in keys]
    ops = [{"op": "key_down", "key": k} for k in held[:-1]] + [{"op": "key_click", "key": held[-1]}]
    ops += [{"op": "key_up", "key": k} for k in reversed(held[:-1])]
    checked.send(ops, "the hotkey")


def keyDown(name, **_):
    checked.send([{"op": "key_down", "key": checked.key(name)}], "the key press")


def keyUp(name, **_):
    checked.send([{"op": "key_up", "key": checked.key(name)}], "the key release")


def _unchecked(name):
    def refused(*_, **__):
        checked.refuse(f"pyautogui.{name} is not available to a supervised desktop tool; nothing was sent.")
    return refused


for _name in ("mouseDown", "mouseUp", "dragTo", "dragRel", "drag", "moveRel", "move", "tripleClick",
              "middleClick"):
    globals()[_name] = _unchecked(_name)
