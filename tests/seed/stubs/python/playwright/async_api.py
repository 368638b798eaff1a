"""Stand-in for Playwright's async API: a page over a scripted site instead of a browser.

$STUB_SITE names a JSON object {url: {"title", "links", "dom", "body", "buttons", "fields",
"search_box"}}; calls are recorded in $STUB_LOG as {"call": "page.<name>", ...}.
"""
import json
import os


def _log(call, *args, **kwargs):
    path = os.environ.get("STUB_LOG")
    if path:
        with open(path, "a") as fh:
            fh.write(json.dumps({"call": call, "args": list(args), "kwargs": kwargs}) + "\n")


def _site():
    with open(os.environ["STUB_SITE"]) as fh:
        return json.load(fh)


class TimeoutError(Exception):
    pass


class _Keyboard:
    async def press(self, key):
        _log("page.keyboard.press", key)

    async def type(self, text):
        _log("page.keyboard.type", text)


class _Mouse:
    async def click(self, x, y):
        _log("page.mouse.click", x, y)


class _Box:
    async def click(self):
        _log("box.click")

    async def fill(self, text):
        _log("box.fill", text)


class _Page:
    def __init__(self):
        self.url = "about:blank"
        self.keyboard = _Keyboard()
        self.mouse = _Mouse()
        self.scroll_y = 0

    def _here(self):
        return _site().get(self.url.split("?")[0], {})

    async def title(self):
        return self._here().get("title", "")

    async def bring_to_front(self):
        pass

    async def goto(self, url, wait_until=None, timeout=None):
        _log("page.goto", url)
        self.url = url

    async def wait_for_timeout(self, ms):
        pass

    async def wait_for_load_state(self, state=None, timeout=None):
        pass

    async def wait_for_selector(self, selector, state=None, timeout=None):
        if self._here().get("search_box") and selector == "input[name='q']":
            return _Box()
        raise TimeoutError(f"no {selector}")

    async def click(self, selector, timeout=None):
        _log("page.click", selector)

    async def evaluate(self, script, arg=None):
        here = self._here()
        if "a[href]" in script:
            return here.get("links", [])[:arg]
        if "select, textarea" in script:
            return here.get("dom", [])
        if 'role="button"' in script:
            return arg in [b.lower() for b in here.get("buttons", [])]
        if "body *" in script:
            return arg in here.get("body", "").lower()
        if "contenteditable" in script:
            return bool(here.get("fields"))
        if "scrollBy" in script:
            self.scroll_y = max(0, self.scroll_y + arg)
            return None
        if "scrollY" in script:
            return self.scroll_y
        raise AssertionError("unexpected page script")

    async def wait_for_function(self, script, arg=None, timeout=None):
        if arg not in self._here().get("body", "").lower():
            raise TimeoutError(f"{arg} did not appear")

    async def screenshot(self, path):
        with open(path, "wb") as fh:
            fh.write(b"\x89PNG stub")


class _Context:
    async def add_init_script(self, script):
        _log("context.add_init_script", script)

    async def new_page(self):
        return _Page()


class _Browser:
    async def new_context(self, **kwargs):
        _log("browser.new_context", **kwargs)
        return _Context()

    async def close(self):
        pass


class _Chromium:
    async def launch(self, **kwargs):
        _log("chromium.launch", os.getpid(), **kwargs)
        return _Browser()


class _Playwright:
    chromium = _Chromium()

    async def stop(self):
        pass


class _Starter:
    async def start(self):
        return _Playwright()


def async_playwright():
    return _Starter()
