"""The web tool scripts against a local HTTP server: search, page reading, plain requests, and the
browser client and server (without a browser: Playwright is not a Debian package)."""
import asyncio
import concurrent.futures
import importlib.util
import json
import os
import socket
import threading
import unittest
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

from support import ROOT, ScriptTest, script


def result_item(i, with_link=True):
    link = f'<a class="result__a" href="https://site{i}.example/">Title {i} </a>' if with_link else ""
    return f'<div class="result">{link}<a class="result__snippet"> Snippet {i}</a></div>'


class Site:
    """A small web site on a loopback port that records what it was asked."""

    def __init__(self):
        self.requests = []
        self.pages = {}
        site = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _answer(self, body=None):
                length = int(self.headers.get("Content-Length") or 0)
                site.requests.append({"method": self.command, "path": self.path,
                                      "body": self.rfile.read(length).decode() if length else "",
                                      "agent": self.headers.get("User-Agent")})
                status, text = site.pages.get(self.path, (404, "missing"))
                data = text.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = _answer
            do_POST = _answer

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


RUNTIME_MODULES = os.path.join(ROOT, "src", "engine", "utils", "runtime_shims")


class WebScriptTest(ScriptTest):
    """Runs against Debian's requests and bs4; the subclasses below against the small modules that
    the tool runtime stages beside the scripts, which is what the scripts import there."""

    runtime_modules = False

    def setUp(self):
        super().setUp()
        self.site = Site()

    def tearDown(self):
        self.site.close()
        super().tearDown()

    def modules(self):
        return {"PYTHONPATH": RUNTIME_MODULES} if self.runtime_modules else {}


class StealthSearchTest(WebScriptTest):
    def search(self, *args):
        return self.run_script("stealth/stealth_search.py", *args, stub_modules=False, stub_programs=False,
                               STEALTH_SEARCH_URL=self.site.url + "/html/", **self.modules())

    def test_first_five_results_in_page_order(self):
        items = [result_item(0), result_item(1, with_link=False)] + [result_item(i) for i in range(2, 9)]
        self.site.pages["/html/"] = (200, "<html><body>" + "".join(items) + "</body></html>")
        r = self.search("rust", "web", "frameworks")
        self.assertEqual(r.returncode, 0, r.stderr)
        results = json.loads(r.stdout)
        self.assertEqual([x["title"] for x in results], ["Title 0", "Title 2", "Title 3", "Title 4", "Title 5"])
        self.assertEqual(results[0], {"title": "Title 0", "url": "https://site0.example/", "snippet": "Snippet 0"})
        self.assertTrue(r.stdout.startswith("[\n  {"))
        sent = self.site.requests[0]
        self.assertEqual((sent["method"], parse_qs(sent["body"])["q"]), ("POST", ["rust web frameworks"]))
        self.assertIn("Chrome/120.0.0.0", sent["agent"])

    def test_page_without_results_is_an_empty_list(self):
        self.site.pages["/html/"] = (200, "<html><body><p>nothing</p></body></html>")
        r = self.search("nothing here")
        self.assertEqual((r.returncode, json.loads(r.stdout)), (0, []))

    def test_failures(self):
        self.site.pages["/html/"] = (503, "busy")
        cases = [((), {"error": "No query provided"}), (("q",), None)]
        for args, want in cases:
            r = self.search(*args)
            self.assertEqual(r.returncode, 1, args)
            body = json.loads(r.stdout)
            if want:
                self.assertEqual(body, want)
            else:
                self.assertEqual(list(body), ["error"])
                self.assertIn("503", body["error"])


class StealthBrowseTest(WebScriptTest):
    def browse(self, *args):
        return self.run_script("stealth/stealth_browse.py", *args, stub_modules=False, stub_programs=False,
                               **self.modules())

    def test_images_then_text(self):
        images = "".join(f'<img src="https://img.example/p{i}.jpg" alt="photo {i}">' for i in range(20))
        skipped = ('<img src="https://img.example/LOGO.png"><img src="https://img.example/Icon-1.png">'
                   '<img src="/relative.png"><img src="https://img.example/' + "x" * 520 + '.png">')
        page = (f"<html><head><style>p{{}}</style><script>var x=1;</script></head><body>{skipped}<nav>Menu</nav>"
                f"<header>Head</header><p>First  line   of text</p>\n<p>  Second </p>{images}<footer>Foot</footer>"
                "</body></html>")
        self.site.pages["/page"] = (200, page)
        r = self.browse(self.site.url + "/page")
        self.assertEqual(r.returncode, 0, r.stdout)
        head, content = r.stdout.split("\n\n--- PAGE CONTENT ---\n")
        lines = head.split("\n")
        self.assertEqual(lines[0], "--- VISUAL ASSETS ---")
        self.assertEqual(lines[1:], [f"[IMAGE: https://img.example/p{i}.jpg | photo {i}]" for i in range(15)])
        self.assertEqual(content.strip().split("\n"), ["First", "line", "of text", "Second"])
        self.assertIn("Chrome/91.0.4472.124", self.site.requests[0]["agent"])

    def test_long_page_is_cut_in_its_text(self):
        self.site.pages["/long"] = (200, '<img src="https://img.example/a.jpg" alt="a"><p>' + "word " * 5000 + "</p>")
        r = self.browse(self.site.url + "/long")
        out = r.stdout[:-1]
        self.assertEqual(len(out), 18000)
        self.assertTrue(out.startswith("--- VISUAL ASSETS ---\n[IMAGE: https://img.example/a.jpg | a]\n\n"))

    def test_failures(self):
        r = self.browse()
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        r = self.browse(self.site.url + "/missing")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith(f"Error fetching {self.site.url}/missing: "), r.stdout)
        self.assertIn("404", r.stdout)
        r = self.browse("file:///etc/passwd")
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("root:", r.stdout)


class HttpRequestTest(WebScriptTest):
    def request(self, *args):
        return self.run_script("http_request.py", *args, stub_modules=False, stub_programs=False,
                               **self.modules())

    def test_methods(self):
        self.site.pages["/api"] = (200, '{"ok": true}')
        self.site.pages["/fail"] = (500, "server says no")
        cases = [
            (self.site.url + "/api", "GET", "", '{"ok": true}'),
            (json.dumps({"url": self.site.url + "/api", "method": "post", "body": "a=1"}),
             "POST", "a=1", '{"ok": true}'),
            (json.dumps({"url": self.site.url + "/api", "method": "DELETE", "body": "x"}), "GET", "", '{"ok": true}'),
            (self.site.url + "/fail", "GET", "", "server says no"),
        ]
        for arg, method, body, out in cases:
            self.site.requests.clear()
            r = self.request(arg)
            self.assertEqual((r.returncode, r.stdout), (0, out + "\n"), arg)
            self.assertEqual((self.site.requests[0]["method"], self.site.requests[0]["body"]), (method, body))

    def test_refusals(self):
        for args, want in [((), "No URL provided"), (("[1, 2]",), "Only http and https"),
                           (("file:///etc/passwd",), "Only http and https")]:
            r = self.request(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(want, json.loads(r.stdout)["error"])
        self.assertEqual(self.site.requests, [])


class StealthSearchWithRuntimeModulesTest(StealthSearchTest):
    runtime_modules = True


class StealthBrowseWithRuntimeModulesTest(StealthBrowseTest):
    runtime_modules = True


class HttpRequestWithRuntimeModulesTest(HttpRequestTest):
    runtime_modules = True


def load_module(relative, name):
    spec = importlib.util.spec_from_file_location(name, script(relative))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class BrowserServerTest(ScriptTest):
    @classmethod
    def setUpClass(cls):
        cls.server = load_module("web/browser_server.py", "browser_server_under_test")

    def test_without_playwright(self):
        r = self.run_script("web/browser_server.py", stub_modules=False, stub_programs=False)
        self.assertEqual((r.returncode, r.stdout), (1, "ERROR: playwright not installed\n"))

    def test_link_scores(self):
        score = self.server.score_link
        gh = {"text": "octocat/Hello-World", "href": "https://github.com/octocat/Hello-World"}
        cases = [
            (gh, "hello-world github", "https://example.org/", 1000 * 0 + 2 + 4000),
            (gh, "octocat/hello-world", "https://example.org/", 1000 + 1),
            (gh, "unrelated words", "https://example.org/", 0),
            (gh, "hello-world", "https://duckduckgo.com/?q=x", 1000 + 1 + 1000),
            ({"text": "DuckDuckGo settings", "href": "https://duckduckgo.com/settings"}, "duckduckgo settings",
             "https://duckduckgo.com/?q=x", 1000 + 2 + 4000 - 2000),
            ({"text": "Sign in", "href": "https://example.org/login"}, "the big sign in button please for me",
             "https://example.org/", 1),
        ]
        for link, text, here, want in cases:
            self.assertEqual(score(link, text, here), want, (link, text))
        links = [{"text": "a b c", "href": "https://one.example/"}, {"text": "a b c", "href": "https://two.example/"}]
        self.assertEqual(self.server.best_link(links, "a b c", "https://x.example/")[0]["href"], "https://one.example/")

    def test_urls_and_dom_lines(self):
        self.assertEqual(self.server.normalize_url("example.org/a"), "https://example.org/a")
        self.assertEqual(self.server.normalize_url("http://example.org"), "http://example.org")
        # Other schemes never reach the page: without "http" in front they become an https address.
        self.assertEqual(self.server.normalize_url("javascript:alert(1)"), "https://javascript:alert(1)")
        self.assertEqual(self.server.normalize_url("file:///etc/passwd"), "https://file:///etc/passwd")
        for bad in ("httpx://example.org", "http-evil:x"):
            with self.assertRaises(ValueError):
                self.server.normalize_url(bad)
        line = self.server.dom_line
        self.assertEqual(line({"tag": "a", "text": "Docs", "href": "/docs"}, "https://ex.org/x"),
                         '[a href="https://ex.org/docs"] Docs')
        self.assertEqual(line({"tag": "a", "text": "L" * 150, "href": "https://ex.org/" + "p" * 90}, ""),
                         "[a] " + "L" * 100)
        self.assertEqual(line({"tag": "button", "text": "Go"}, ""), "[button] Go")

    def test_unknown_action_needs_no_browser(self):
        browser = self.server.Browser(None)
        self.assertEqual(asyncio.run(browser.run({})), {"status": "error", "message": "Unknown action: "})
        self.assertEqual(asyncio.run(browser.run({"action": "fly"}))["message"], "Unknown action: fly")

    def test_http_layer_checks_its_caller(self):
        seen = []
        port = free_port()
        handler = self.server.make_handler(lambda data: seen.append(data) or {"status": "ok", "echo": data},
                                           "s3cret", port)
        httpd = self.server.HTTPServer(("127.0.0.1", port), handler)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        self.addCleanup(httpd.server_close)
        self.addCleanup(httpd.shutdown)
        base = f"http://127.0.0.1:{port}/any"

        def call(method, body=None, headers=None):
            req = urllib.request.Request(base, data=body, method=method, headers=headers or {})
            try:
                with urllib.request.urlopen(req, timeout=5) as r:
                    return r.status, json.loads(r.read()), r.headers.get("Content-Type")
            except urllib.error.HTTPError as e:
                return e.code, json.loads(e.read()), None

        self.assertEqual(call("GET")[:2], (200, {"status": "alive"}))
        self.assertEqual(call("POST", b'{"action":"ping"}')[0], 403)
        for refused in [{"X-Browser-Token": "wrong"},
                        {"X-Browser-Token": "s3cret", "Origin": "https://evil.example"},
                        {"X-Browser-Token": "s3cret", "Host": "evil.example:80"}]:
            self.assertEqual(call("POST", b'{"action":"ping"}', refused)[0], 403, refused)
        self.assertEqual(call("POST", b'{"action":"ping"}', {"X-Browser-Token": "s3cret"}),
                         (200, {"status": "ok", "echo": {"action": "ping"}}, "application/json"))
        self.assertEqual(call("POST", b"not json", {"X-Browser-Token": "s3cret"})[1]["echo"], {})
        self.assertEqual(seen, [{"action": "ping"}, {}])

    def test_action_without_result_in_time_is_an_error_answer(self):
        def too_slow(data):
            # What the wait on the browser's event loop raises when the action outlasts it.
            raise concurrent.futures.TimeoutError()

        port = free_port()
        httpd = self.server.HTTPServer(("127.0.0.1", port), self.server.make_handler(too_slow, "s3cret", port))
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        self.addCleanup(httpd.server_close)
        self.addCleanup(httpd.shutdown)
        req = urllib.request.Request(f"http://127.0.0.1:{port}/", data=b'{"action": "wait_for_text"}', method="POST",
                                     headers={"X-Browser-Token": "s3cret"})
        with urllib.request.urlopen(req, timeout=5) as r:
            self.assertEqual((r.status, json.loads(r.read())),
                             (200, {"status": "error", "message": "No result within 30 s"}))

    def test_token_file_is_private(self):
        os.environ["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "run")
        self.addCleanup(os.environ.pop, "XDG_RUNTIME_DIR")
        token = self.server.write_token()
        info = os.stat(self.server.token_path())
        self.assertEqual((info.st_mode & 0o777, len(token)), (0o600, 64))
        self.assertEqual(os.stat(self.server.state_dir()).st_mode & 0o777, 0o700)


class FakeBrowserServer:
    """Answers like the browser server and records the payloads it was sent."""

    def __init__(self, port, token, results):
        self.payloads, self.tokens = [], []
        fake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _send(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                self._send({"status": "alive"})

            def do_POST(self):
                payload = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                fake.payloads.append(payload)
                fake.tokens.append(self.headers.get("X-Browser-Token"))
                self._send(results.get(payload["action"], {"status": "ok"}))

        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class BrowserAutomationTest(ScriptTest):
    def setUp(self):
        super().setUp()
        self.port = free_port()
        run_dir = os.path.join(self.dir, "run", "kelvarin-browser")
        os.makedirs(run_dir, mode=0o700)
        with open(os.path.join(run_dir, f"token-{self.port}"), "w") as fh:
            fh.write("tok")
        os.chmod(os.path.join(run_dir, f"token-{self.port}"), 0o600)

    def client(self, *args):
        return self.run_script("web/browser_automation.py", *args, stub_modules=False, stub_programs=False,
                               BROWSER_SERVER_PORT=self.port)

    def test_argument_forms_and_status_lines(self):
        links = [{"text": f"link {i} " + "t" * 70, "href": "https://ex.org/" + "p" * 90} for i in range(12)]
        fake = FakeBrowserServer(self.port, "tok", {
            "search": {"status": "search_submitted", "title": "DDG", "url": "https://duckduckgo.com/?q=x"},
            "click": {"status": "not_found", "message": "No element or link matching 'x'"},
            "get_links": {"status": "ok", "links": links, "count": 12},
            "scroll": {"status": "scrolled", "scroll_y": 500},
        })
        self.addCleanup(fake.close)
        cases = [
            (["--action", "search", "--text", "kelvarin"], 0, "✅ Search complete: 'DDG' @ https://duckduckgo.com/?q=x"),
            (['{"action": "search", "text": "kelvarin", "auto_navigate": true}'], 0, "✅ Search complete"),
            (["search kelvarin"], 0, "✅ Search complete"),
            (["click x"], 1, "⚠️ Click result: No element or link matching 'x'"),
            (["get_links link"], 0, "✅ Found 12 links:"),
            (["scroll up 200"], 0, "✅ scroll: scrolled"),
            # The agents' call shape: notes beside the action, the element as `target`.
            (['{"observation": "a list", "intent": "open it", "action": "click", "target": "x"}'], 1,
             "⚠️ Click result: No element or link matching 'x'"),
        ]
        for argv, code, first in cases:
            r = self.client(*argv)
            self.assertEqual(r.returncode, code, (argv, r.stderr))
            out = r.stdout.splitlines()
            self.assertTrue(out[0].startswith(first), (argv, out[0]))
            self.assertIn("status", json.loads(out[-1]))
        self.assertEqual(fake.payloads[0], {"action": "search", "url": "", "text": "kelvarin", "selector": "",
                                            "submit": False, "direction": "down", "amount": 500, "timeout": 15000,
                                            "auto_navigate": False, "x": None, "y": None})
        self.assertTrue(fake.payloads[1]["auto_navigate"])
        self.assertEqual(fake.payloads[2]["text"], "kelvarin")
        self.assertEqual((fake.payloads[5]["direction"], fake.payloads[5]["amount"]), ("up", 200))
        self.assertEqual((fake.payloads[6]["action"], fake.payloads[6]["text"]), ("click", "x"))
        self.assertEqual(set(fake.tokens), {"tok"})
        listing = self.client("get_links link").stdout.splitlines()
        self.assertEqual(len(listing), 12)
        self.assertEqual(listing[1],
                         "  [" + ("link 0 " + "t" * 70)[:60] + "] -> " + ("https://ex.org/" + "p" * 90)[:80])

    def test_server_that_never_comes_up(self):
        r = self.client("--action", "ping")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(json.loads(r.stdout), {"status": "error", "message": "Could not start browser daemon"})
        self.assertEqual(r.stderr.count("⏳ Waiting for browser daemon to initialize..."), 5)
        self.assertIn("🚀 Starting browser daemon...", r.stderr)
        self.assertIn("❌ Browser daemon failed to start.", r.stderr)
        self.assertEqual(len(self.calls("sleep")), 40)

    def test_usage_error(self):
        r = self.client("--text", "x")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--action", r.stderr)


class BrowserEndToEndTest(ScriptTest):
    """The client starts the real server script, which drives a scripted page instead of Chromium."""

    SITE = {
        "https://example.org/": {
            "title": "Example", "body": "Welcome to the example page",
            "links": [{"text": "Docs", "href": "https://example.org/docs"},
                      {"text": "octocat/Hello-World", "href": "https://github.com/octocat/Hello-World"}],
            "dom": [{"tag": "a", "text": "Docs", "href": "/docs"}, {"tag": "button", "text": "Go", "href": ""}],
            "buttons": ["Go"],
        },
        "https://github.com/octocat/Hello-World": {"title": "Hello-World", "body": "readme"},
        "https://duckduckgo.com/": {"title": "DuckDuckGo", "search_box": True},
    }

    def setUp(self):
        super().setUp()
        self.port = free_port()
        self.site = self.write("site.json", json.dumps(self.SITE))

    def tearDown(self):
        for launch in self.calls("chromium.launch"):
            try:
                os.kill(launch["args"][0], 15)
            except ProcessLookupError:
                pass
        super().tearDown()

    def client(self, *args):
        return self.run_script("web/browser_automation.py", *args, stub_programs=False, fast_sleep=False,
                               BROWSER_SERVER_PORT=self.port, STUB_SITE=self.site)

    def test_actions_through_the_server(self):
        r = self.client("navigate example.org/")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("🚀 Starting browser daemon...", r.stderr)
        self.assertIn("✅ Browser daemon is ready.", r.stderr)
        self.assertEqual(r.stdout.splitlines()[0], "✅ Navigated to: 'Example' @ https://example.org/")
        launch, = self.calls("chromium.launch")
        self.assertNotIn("--no-sandbox", launch["kwargs"]["args"])
        token = os.path.join(self.dir, "run", "kelvarin-browser", f"token-{self.port}")
        self.assertEqual(os.stat(token).st_mode & 0o777, 0o600)

        cases = [
            (["--action", "get_dom_tree"], 0,
             {"status": "ok", "dom_tree": '[a href="https://example.org/docs"] Docs\n[button] Go'}),
            (["get_links docs"], 0,
             {"status": "ok", "links": [{"text": "Docs", "href": "https://example.org/docs"}], "count": 1}),
            (["click Go"], 0, {"status": "clicked", "title": "Example", "url": "https://example.org/"}),
            (["click hello-world github"], 0, {"status": "clicked", "title": "Hello-World",
                                               "url": "https://github.com/octocat/Hello-World"}),
            (["click nothing like it"], 1,
             {"status": "not_found", "message": "No element or link matching 'nothing like it'"}),
            (['{"action": "wait_for_text", "text": "README", "timeout": 100}'], 0,
             {"status": "found", "text": "README"}),
            (['{"action": "wait_for_text", "text": "absent", "timeout": 100}'], 1,
             {"status": "timeout", "text": "absent"}),
            (["type hello"], 1, {"status": "error", "message": "No input field found to type 'hello'"}),
            (['{"action": "navigate", "url": ""}'], 1,
             {"status": "error", "message": "Navigation failed: empty URL provided"}),
            (["scroll down 300"], 0, {"status": "scrolled", "scroll_y": 300}),
            (["--action", "fly"], 1, {"status": "error", "message": "Unknown action: fly"}),
            (["search cats"], 0, {"status": "search_submitted", "title": "DuckDuckGo", "url": "https://duckduckgo.com/",
                                  "query": "cats"}),
        ]
        for argv, code, result in cases:
            r = self.client(*argv)
            self.assertEqual(r.returncode, code, (argv, r.stdout, r.stderr))
            self.assertEqual(json.loads(r.stdout.splitlines()[-1]), json.loads(json.dumps(result)), argv)
            self.assertNotIn("Starting browser daemon", r.stderr)
        self.assertIn({"call": "box.fill", "args": ["cats"], "kwargs": {}}, self.calls())


if __name__ == "__main__":
    unittest.main()
