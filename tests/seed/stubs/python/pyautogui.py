"""Stand-in for pyautogui: records every call in $STUB_LOG; the pointer comes from $STUB_POINTER."""
import json
import os

FAILSAFE = True


def _log(call, *args, **kwargs):
    path = os.environ.get("STUB_LOG")
    if path:
        with open(path, "a") as fh:
            fh.write(json.dumps({"call": call, "args": list(args), "kwargs": kwargs}) + "\n")


def position():
    points = os.environ.get("STUB_POINTER", "0,0").split(";")
    counter = os.environ.get("STUB_LOG", "") + ".pointer"
    index = 0
    if os.path.exists(counter):
        with open(counter) as fh:
            index = int(fh.read() or 0)
    with open(counter, "w") as fh:
        fh.write(str(index + 1))
    x, y = points[min(index, len(points) - 1)].split(",")
    _log("position")
    return int(x), int(y)


class _Image:
    size = (1280, 800)

    def crop(self, box):
        _log("crop", list(box))
        return self

    def save(self, path):
        _log("save", path)
        with open(path, "wb") as fh:
            fh.write(b"\x89PNG stub")


def screenshot(*args, **kwargs):
    _log("screenshot", *args, **kwargs)
    if os.environ.get("STUB_SCREENSHOT_FAIL"):
        raise OSError("no display")
    return _Image()


for _name in ("click", "moveTo", "hotkey", "press", "write", "typewrite", "scroll"):
    globals()[_name] = (lambda n: lambda *a, **k: _log(n, *a, **k))(_name)
