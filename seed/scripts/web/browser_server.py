#!/usr/bin/env python3
"""Persistent browser server: one Chromium page driven through Playwright, served over HTTP.

usage: browser_server.py
Listens on 127.0.0.1 (port 9223, or BROWSER_SERVER_PORT). GET on any path answers
{"status":"alive"}. POST takes a JSON action object and answers the action's JSON result.
A POST must come from this user: it carries the token that the server writes, readable only by
the user, into its private folder (see token_path); requests with another Host, an Origin
header (a web page) or a wrong token are refused.
"""
import asyncio
import hmac
import json
import os
import secrets
import sys
import tempfile
import threading
import traceback
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import quote_plus, urljoin, urlparse

HOST = "127.0.0.1"
PORT = int(os.environ.get("BROWSER_SERVER_PORT", "9223"))
USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/122.0.0.0 Safari/537.36")
DDG_HOME = "https://duckduckgo.com/"
DDG_QUERY = "https://duckduckgo.com/?q="
ACTION_TIMEOUT_S = 30
STEALTH_SCRIPT = """
Object.defineProperty(navigator, 'webdriver', {get: () => undefined});
window.chrome = {runtime: {}};
Object.defineProperty(navigator, 'languages', {get: () => ['en-US', 'en']});
Object.defineProperty(navigator, 'plugins', {get: () => [1, 2, 3, 4, 5]});
"""
PLATFORMS = ("github", "twitter", "youtube", "linkedin", "duckduckgo", "instagram")


# ---- private token -----------------------------------------------------------------------

def state_dir():
    base = os.environ.get("XDG_RUNTIME_DIR") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kelvarin-browser")


def token_path():
    return os.path.join(state_dir(), f"token-{PORT}")


def write_token():
    folder = state_dir()
    os.makedirs(folder, mode=0o700, exist_ok=True)
    info = os.stat(folder)
    if info.st_uid != os.getuid() or info.st_mode & 0o077:
        raise PermissionError(f"{folder} must be a private folder of this user")
    token = secrets.token_hex(32)
    fd, tmp = tempfile.mkstemp(dir=folder)
    with os.fdopen(fd, "w") as fh:
        fh.write(token)
    os.replace(tmp, token_path())
    return token


# ---- pure helpers ------------------------------------------------------------------------

def normalize_url(url):
    """The address to load; a bare host gets https://. Only http and https are loaded."""
    url = (url or "").strip()
    if not url.startswith("http"):
        url = "https://" + url
    if urlparse(url).scheme not in ("http", "https"):
        raise ValueError(f"Only http and https URLs are allowed: {url}")
    return url


def host_of(url):
    return (urlparse(url or "").hostname or "").lower()


def is_search_engine(url):
    host = host_of(url)
    return any(part in host for part in ("google.", "duckduckgo.", "bing."))


def score_link(link, text, current_url):
    """Score of one candidate {text, href} for the request text (link text lower-cased, cut)."""
    wanted = text.strip().lower()
    keywords = [w for w in wanted.split() if len(w) > 2]
    link_text = link["text"].strip().lower()[:100]
    href = link["href"]
    href_lower = href.lower()
    score = 0
    if wanted and wanted in link_text:
        score += 1000
    boost = 0
    for platform in PLATFORMS:
        if platform in href_lower:
            boost = 4000 if platform in wanted else 0
            break
    hits = sum(1 for k in keywords if k in link_text or k in href_lower)
    if len(keywords) <= 2 and hits < len(keywords):
        return 0
    score += hits + boost
    if is_search_engine(current_url):
        here, there = host_of(current_url), host_of(href)
        if there and (here in there or there in here):
            score -= 2000
        else:
            score += 1000
    return score


def best_link(links, text, current_url):
    best, best_score = None, 0
    for link in links:
        score = score_link(link, text, current_url)
        if best is None or score > best_score:
            best, best_score = link, score
    return best, best_score


def dom_line(item, page_url):
    tag, text, href = item["tag"], item["text"], item.get("href") or ""
    head = tag
    if tag == "a" and href:
        if href.startswith("/"):
            href = urljoin(page_url, href)
        if len(href) < 80:
            head = f'{tag} href="{href}"'
    return f"[{head}] {text[:100]}"


def error_result(e, action):
    message = str(e) or f"Unknown {type(e).__name__} error during {action}"
    return {"status": "error", "message": message,
            "trace": "".join(traceback.format_tb(e.__traceback__)[-3:])}


# ---- page scripts ------------------------------------------------------------------------

JS_VISIBLE = "el => { const r = el.getBoundingClientRect(); const s = getComputedStyle(el); " \
             "return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none'; }"
JS_LINKS = """(limit) => {
  const visible = %s;
  const out = [];
  for (const a of document.querySelectorAll('a[href]')) {
    if (out.length >= limit) break;
    if (!visible(a)) continue;
    const text = (a.innerText || '').trim().slice(0, 100);
    if (!text || !a.href.startsWith('http')) continue;
    out.push({text: text, href: a.href});
  }
  return out;
}""" % JS_VISIBLE
JS_DOM = """() => {
  const visible = %s;
  const out = [];
  for (const el of document.querySelectorAll('a, button, input, select, textarea')) {
    if (out.length >= 800) break;
    if (!visible(el)) continue;
    let text = (el.innerText || el.value || el.placeholder || '').trim().replace(/[\\r\\n]+/g, ' ');
    if (!text) text = (el.getAttribute('aria-label') || el.getAttribute('title') || '').trim();
    if (!text) continue;
    out.push({tag: el.tagName.toLowerCase(), text: text, href: el.getAttribute('href') || ''});
  }
  return out;
}""" % JS_VISIBLE
JS_CLICK_EXACT = """(wanted) => {
  for (const el of document.querySelectorAll('button, a, input, [role="button"], [role="link"]')) {
    const t = ((el.innerText || el.value || '') + '').trim().toLowerCase();
    if (t === wanted) { el.click(); return true; }
  }
  return false;
}"""
JS_CLICK_LEAF = """(wanted) => {
  for (const el of document.querySelectorAll('body *')) {
    if (el.children.length) continue;
    const t = ((el.innerText || el.value || '') + '').toLowerCase();
    if (t.includes(wanted)) { el.click(); return true; }
  }
  return false;
}"""
JS_FIND_FIELD = """(wanted) => {
  const visible = %s;
  const fields = [...document.querySelectorAll('input, textarea, [contenteditable="true"], [role="textbox"]')].filter(visible);
  const hit = fields.find(el => [el.placeholder, el.getAttribute('aria-label'), el.value]
      .some(v => v && v.toLowerCase().includes(wanted)));
  const el = hit || fields[0];
  if (!el) return false;
  el.focus();
  if ('value' in el) el.value = ''; else el.textContent = '';
  return true;
}""" % JS_VISIBLE


# ---- the browser -------------------------------------------------------------------------

class Browser:
    def __init__(self, async_playwright):
        self._async_playwright = async_playwright
        self._pw = None
        self._browser = None
        self.page = None

    async def start(self):
        await self.stop()
        self._pw = await self._async_playwright().start()
        # The sandbox stays on: the page loads arbitrary web content.
        self._browser = await self._pw.chromium.launch(
            headless=False, args=["--disable-blink-features=AutomationControlled", "--window-size=1280,720"])
        context = await self._browser.new_context(viewport={"width": 1280, "height": 720}, user_agent=USER_AGENT)
        await context.add_init_script(STEALTH_SCRIPT)
        self.page = await context.new_page()

    async def stop(self):
        for closer in (self._browser, self._pw):
            if closer is not None:
                try:
                    await (closer.close() if closer is self._browser else closer.stop())
                except Exception:
                    pass
        self._browser = self._pw = self.page = None

    async def ensure_page(self):
        if self.page is None:
            await self.start()
        else:
            try:
                await self.page.title()
            except Exception as e:
                print(f"⚠️ Browser page lost ({e}); restarting browser", file=sys.stderr)
                await self.start()
        try:
            await self.page.bring_to_front()
        except Exception:
            await self.start()
            await self.page.bring_to_front()

    async def where(self, status, **extra):
        return {"status": status, "title": await self.page.title(), "url": self.page.url, **extra}

    async def run(self, data):
        action = data.get("action") or ""
        handler = getattr(self, "do_" + action, None) if isinstance(action, str) else None
        if handler is None:
            return {"status": "error", "message": f"Unknown action: {action}"}
        try:
            await self.ensure_page()
            return await handler(data)
        except Exception as e:
            return error_result(e, action)

    async def do_navigate(self, data):
        if not (data.get("url") or "").strip():
            return {"status": "error", "message": "Navigation failed: empty URL provided"}
        await self.page.goto(normalize_url(data["url"]), wait_until="domcontentloaded", timeout=30000)
        return await self.where("loaded")

    async def do_search(self, data):
        text = data.get("text") or ""
        if "duckduckgo." not in host_of(self.page.url):
            try:
                await self.page.goto(DDG_HOME, timeout=15000)
                await self.page.wait_for_timeout(1000)
            except Exception:
                pass
        for selector in ("input[name='q']", "input[type='search']", "textarea[name='q']"):
            try:
                box = await self.page.wait_for_selector(selector, state="visible", timeout=4000)
            except Exception:
                continue
            await box.click()
            await box.fill(text)
            await self.page.wait_for_timeout(300)
            await self.page.keyboard.press("Enter")
            await self.page.wait_for_load_state("domcontentloaded", timeout=20000)
            return await self.where("search_submitted", query=text)
        try:
            await self.page.goto(DDG_QUERY + quote_plus(text), timeout=20000)
        except Exception as e:
            return {"status": "error", "message": f"Search fallback failed: {str(e) or type(e).__name__}"}
        return await self.where("search_via_ddg", query=text)

    async def _click_once(self, data):
        text = data.get("text") or ""
        if data.get("selector"):
            await self.page.click(data["selector"], timeout=5000)
            return True
        if data.get("x") is not None and data.get("y") is not None:
            await self.page.mouse.click(float(data["x"]), float(data["y"]))
            return True
        if data.get("url"):
            await self.page.goto(normalize_url(data["url"]), timeout=15000)
            return True
        if not text:
            return False
        wanted = text.strip().lower()
        if not is_search_engine(self.page.url) and await self.page.evaluate(JS_CLICK_EXACT, wanted):
            return True
        link, score = best_link(await self.page.evaluate(JS_LINKS, 300), text, self.page.url)
        if link is not None and score > 0:
            await self.page.goto(normalize_url(link["href"]), timeout=15000)
            return True
        return await self.page.evaluate(JS_CLICK_LEAF, text.lower())

    async def do_click(self, data):
        if not await self._click_once(data):
            return {"status": "not_found", "message": f"No element or link matching '{data.get('text') or ''}'"}
        try:
            await self.page.wait_for_load_state("domcontentloaded", timeout=5000)
        except Exception:
            pass
        return await self.where("clicked")

    async def do_type(self, data):
        text = data.get("text") or ""
        if not await self.page.evaluate(JS_FIND_FIELD, text.lower()):
            return {"status": "error", "message": f"No input field found to type '{text}'"}
        await self.page.keyboard.type(text)
        if data.get("submit"):
            await self.page.keyboard.press("Enter")
            await self.page.wait_for_load_state("domcontentloaded", timeout=10000)
        return await self.where("typed")

    async def do_get_links(self, data):
        wanted = (data.get("text") or "").lower()
        links = [l for l in await self.page.evaluate(JS_LINKS, 100000)
                 if not wanted or wanted in l["text"].lower() or wanted in l["href"].lower()][:20]
        if data.get("auto_navigate") and links:
            await self.page.goto(normalize_url(links[0]["href"]), timeout=15000)
            await self.page.wait_for_load_state("domcontentloaded", timeout=15000)
            return await self.where("navigated", links=links)
        return {"status": "ok", "links": links, "count": len(links)}

    async def do_get_dom_tree(self, data):
        items = await self.page.evaluate(JS_DOM)
        return {"status": "ok", "dom_tree": "\n".join(dom_line(i, self.page.url) for i in items[:800])}

    async def do_get_title(self, data):
        return await self.where("ok")

    async def do_get_url(self, data):
        return {"status": "ok", "url": self.page.url}

    async def do_scroll(self, data):
        amount = int(data.get("amount") or 500)
        delta = amount if (data.get("direction") or "down") == "down" else -amount
        await self.page.evaluate("(d) => window.scrollBy(0, d)", delta)
        await self.page.wait_for_timeout(300)
        return {"status": "scrolled", "scroll_y": await self.page.evaluate("() => window.scrollY")}

    async def do_wait_for_text(self, data):
        text = data.get("text") or ""
        if not text:
            return {"status": "error", "message": "wait_for_text requires 'text' parameter"}
        try:
            await self.page.wait_for_function(
                "(t) => document.body && document.body.innerText.toLowerCase().includes(t)",
                arg=text.lower(), timeout=int(data.get("timeout") or 15000))
            return {"status": "found", "text": text}
        except Exception:
            return {"status": "timeout", "text": text}

    async def do_screenshot(self, data):
        fd, path = tempfile.mkstemp(prefix="browser_", suffix=".png")
        os.close(fd)
        await self.page.screenshot(path=path)
        return {"status": "ok", "path": path}

    async def do_ping(self, data):
        return await self.where("alive")


class LoopThread:
    """Owns the event loop that drives the browser; every action runs on it."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    def submit(self, coro, timeout):
        return asyncio.run_coroutine_threadsafe(coro, self.loop).result(timeout)


# ---- HTTP ----------------------------------------------------------------------------------

def make_handler(run_action, token, port):
    allowed_hosts = {f"127.0.0.1:{port}", f"localhost:{port}"}

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _send(self, status, body):
            data = json.dumps(body).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def _caller_ok(self):
            return (self.client_address[0] in ("127.0.0.1", "::1")
                    and self.headers.get("Host") in allowed_hosts
                    and self.headers.get("Origin") is None)

        def do_GET(self):
            if not self._caller_ok():
                return self._send(403, {"status": "error", "message": "Forbidden"})
            self._send(200, {"status": "alive"})

        def do_POST(self):
            sent = self.headers.get("X-Browser-Token") or ""
            if not self._caller_ok() or not hmac.compare_digest(sent.encode(), token.encode()):
                return self._send(403, {"status": "error", "message": "Forbidden"})
            length = int(self.headers.get("Content-Length") or 0)
            try:
                data = json.loads(self.rfile.read(length) or b"{}")
            except ValueError:
                data = {}
            if not isinstance(data, dict):
                data = {}
            try:
                result = run_action(data)
            except Exception as e:
                result = {"status": "error", "message": str(e) or f"No result within {ACTION_TIMEOUT_S} s"}
            self._send(200, result)

    return Handler


def main():
    try:
        from playwright.async_api import async_playwright
    except ImportError:
        print("ERROR: playwright not installed")
        return 1
    loop = LoopThread()
    browser = Browser(async_playwright)
    try:
        loop.submit(browser.start(), 30)
    except Exception as e:
        print(f"❌ Browser failed to start: {e}", file=sys.stderr)
        return 1
    token = write_token()
    server = HTTPServer((HOST, PORT), make_handler(
        lambda data: loop.submit(browser.run(data), ACTION_TIMEOUT_S), token, PORT))
    print(f"✅ Browser server ready on http://{HOST}:{PORT}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
