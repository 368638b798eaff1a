"""The screen-automation scripts (paddle_ui_automation, ui_automation, app_launcher) with stub
programs on PATH (xdotool, wmctrl, ...) and stub pyautogui and PaddleOCR modules."""
import json
import os
import unittest

from support import ScriptTest

GEOMETRY = "Window {wid}\n  Position: {x},{y} (screen: 0)\n  Geometry: {w}x{h}\n"


class DesktopStubs(ScriptTest):
    def window(self, wid, x, y, w, h):
        self.programs[f"xdotool getwindowgeometry {wid}"] = {"stdout": GEOMETRY.format(wid=wid, x=x, y=y, w=w, h=h)}
        self.programs[f"xwininfo -id {wid}"] = {"stdout": "  Map State: IsViewable\n"}

    def active(self, wid, x=100, y=50, w=800, h=600):
        self.programs["xdotool getactivewindow"] = {"stdout": f"{wid}\n"}
        self.window(wid, x, y, w, h)

    def clicks(self):
        return [c["args"] for c in self.calls("click")]


class PaddleTest(DesktopStubs):
    def paddle(self, *args, lines=(), **env):
        return self.run_script("desktop/paddle_ui_automation.py", *args, STUB_OCR=self.ocr_lines(list(lines)), **env)

    def test_no_action(self):
        r = self.paddle("hello", "world")
        self.assertEqual((r.returncode, r.stdout), (1, "❌ No action specified in arguments: ['hello', 'world']\n"))
        r = self.paddle('{"action": "fly", "text": "x"}')
        self.assertEqual((r.returncode, r.stdout),
                         (1, """❌ No action specified in arguments: ['{"action": "fly", "text": "x"}']\n"""))

    def test_search_in_the_active_window_from_one_argument(self):
        self.active(111)
        lines = [[10, 10, 90, 30, "Search", 0.9], [10, 200, 200, 220, "Search results", 0.8]]
        r = self.paddle("search Blue Train", lines=lines)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("🔍 Searching for 'Blue Train' in active...", r.stdout)
        self.assertIn("🖱️ Clicking 'Search' landmark at (205, 260)", r.stdout)
        self.assertIn("✅ DONE: Search for 'Blue Train' submitted. Waiting for results...", r.stdout)
        keys = [(c["call"], c["args"]) for c in self.calls() if c["call"] in ("hotkey", "press", "write", "click")]
        self.assertEqual(keys, [("click", [205, 260]), ("hotkey", ["ctrl", "a"]), ("press", ["backspace"]),
                                ("hotkey", ["ctrl", "a"]), ("press", ["backspace"]), ("write", ["Blue Train"]),
                                ("press", ["enter"])])
        self.assertIn("📖 Reading screen text using PaddleOCR for active...", r.stderr)
        self.assertRegex(r.stderr, r"⚡ OCR took \d+\.\d\d seconds")

    def test_search_target_choice(self):
        cases = [
            ("all in the header: top-most",
             [[10, 20, 50, 30, "Search", 0.9], [10, 0, 50, 10, "search", 0.9]], (130, 55)),
            ("placeholder wins",
             [[10, 200, 50, 220, "Search", 0.9], [10, 300, 90, 320, "Search music...", 0.9]], (150, 360)),
            ("player name as fallback", [[10, 300, 90, 320, "All Music", 0.9]], (150, 360)),
        ]
        for label, lines, point in cases:
            with self.subTest(label):
                os.unlink(self.log) if os.path.exists(self.log) else None
                self.active(111)
                r = self.paddle("search", "x", lines=lines)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.clicks(), [list(point)])

    def test_search_without_landmark_types_blind(self):
        self.active(111)
        r = self.paddle("search", "jazz", lines=[[0, 0, 10, 10, "Play", 0.9]])
        self.assertIn("⚠️ 'Search' landmark not found via OCR, trying direct type fallbacks...", r.stdout)
        self.assertIn("✅ DONE: Fallback search for 'jazz' submitted. Waiting...", r.stdout)
        hotkeys = [c["args"] for c in self.calls("hotkey")]
        self.assertEqual(hotkeys, [["ctrl", "f"], ["ctrl", "l"], ["ctrl", "k"], ["ctrl", "a"]])

    def test_click(self):
        rows = [[10, 0, 50, 20, "Play", 0.9], [10, 200, 50, 220, "Play", 0.9], [10, 300, 50, 320, "Play next", 0.9]]
        cases = [
            (("click", "last", "Play"), rows, 0, "🖱️ Clicking 'Play next' at (130, 360)"),
            (("click Play",), rows, 0, "🖱️ Clicking 'Play' at (130, 60)"),
            (('{"action": "click", "text": "last Play", "app": "active"}',), rows, 0,
             "🖱️ Clicking 'Play next' at (130, 360)"),
            (("click", "Play"), rows + [[0, 400, 10, 410, "No results found", 0.9]], 1,
             "❌ Error: 'No results found' detected on screen. Cannot click 'Play'"),
            (("click", "Stop"), rows, 1, "❌ Text 'Stop' not found"),
            (("click",), rows, 1, "❌ --text required for click action"),
        ]
        for args, lines, code, line in cases:
            with self.subTest(args=args):
                os.unlink(self.log) if os.path.exists(self.log) else None
                self.active(111)
                r = self.paddle(*args, lines=lines)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(line, r.stdout.splitlines())
                self.assertEqual(len(self.clicks()), 1 if code == 0 else 0)

    def test_readings(self):
        self.active(111)
        lines = [[10, 10, 50, 30, " Blue ", 0.91], [10, 40, 50, 60, "Train", 0.5], [0, 0, 1, 1, "Blue", 0.2]]
        r = self.paddle("get_text", "--app", "active", "train", lines=lines)
        self.assertEqual(json.loads(r.stdout), [{"text": "Train", "x": 130, "y": 100, "width": 40, "height": 20,
                                                 "confidence": 0.5}])
        r = self.paddle("get_state", lines=lines)
        self.assertEqual(json.loads(r.stdout), ["Blue", "Train"])

    def test_window_by_application(self):
        self.programs["xdotool search --name quaverly"] = {"stdout": "201\n202\n"}
        self.window(201, 0, 0, 90, 90)
        self.window(202, 10, 20, 1000, 700)
        r = self.paddle("get_state", "--app", "quaverly", lines=[[0, 0, 10, 10, "ok", 0.9]])
        self.assertEqual(json.loads(r.stdout), ["ok"])
        self.assertIn(["wmctrl", "-a", "quaverly"], self.execs())
        self.assertIn({"call": "screenshot", "args": [], "kwargs": {"region": [10, 20, 1000, 700]}}, self.calls())

    def test_capture_falls_back_to_programs(self):
        self.active(111)
        r = self.paddle("get_state", lines=[], STUB_SCREENSHOT_FAIL=1)
        self.assertEqual(r.returncode, 0, r.stderr)
        scrot = self.execs("scrot")
        self.assertEqual(scrot[0][:4], ["scrot", "--overwrite", "--window", "111"])
        self.assertNotEqual(os.path.dirname(scrot[0][-1]), "")

    def test_missing_window_and_engine(self):
        r = self.paddle("get_state")
        self.assertEqual((r.returncode, r.stdout), (1, "[]\n"))
        self.active(111, w=0, h=0)
        self.programs["xdotool getwindowgeometry 111"] = {"stdout": "garbage"}
        cases = [({"STUB_PADDLE_FAIL": "all"}, "❌ Failed to initialize PaddleOCR: no paddle runtime"),
                 ({"stub_modules": False}, "❌ Failed to initialize PaddleOCR: No module named 'paddleocr'")]
        for env, message in cases:
            r = self.run_script("desktop/paddle_ui_automation.py", "get_state", STUB_OCR=self.ocr_lines([]), **env)
            self.assertEqual(r.returncode, 1)
            self.assertIn(message, r.stderr)
        # The engine is retried with fewer options before giving up.
        r = self.paddle("get_state", lines=[[0, 0, 1, 1, "x", 1]], STUB_PADDLE_FAIL="first")
        self.assertEqual((r.returncode, json.loads(r.stdout)), (0, ["x"]))

    def test_wait_and_launch(self):
        cases = [(("wait", "abc"), 1.0), (("wait 2.5",), 2.5), (("wait",), 1.0)]
        cases.append((('{"action": "wait", "text": 3}',), 3.0))
        for args, seconds in cases:
            os.unlink(self.log) if os.path.exists(self.log) else None
            r = self.paddle(*args)
            self.assertEqual((r.returncode, r.stdout), (0, f"⏱️ Waiting for {seconds}s...\n"))
            self.assertEqual(self.calls("sleep")[-1]["args"], [seconds])
        r = self.paddle("launch", "Quaverly")
        self.assertEqual((r.returncode, r.stdout), (0, "✅ Launched Quaverly. Waiting for window...\n"))
        self.assertIn("🚀 Attempting to launch 'Quaverly'...", r.stderr)
        r = self.paddle("launch nosuchapp")
        self.assertEqual((r.returncode, r.stdout), (1, "❌ Failed to launch nosuchapp\n"))


class UiAutomationTest(DesktopStubs):
    def setUp(self):
        super().setUp()
        # The music player's window.
        self.programs["xdotool search --name Quaverly Player"] = {"stdout": "555\n"}
        self.window(555, 100, 100, 800, 600)

    def ui(self, *args, lines=(), **env):
        return self.run_script("desktop/ui_automation.py", *args, STUB_OCR=self.ocr_lines(list(lines)), **env)

    def test_start_up_failures(self):
        r = self.ui("--action", "fly")
        self.assertEqual((r.returncode, r.stderr.strip()), (1, "❌ Unknown action: fly"))
        r = self.ui("--action", "focus", STUB_PADDLE_FAIL="all")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ CRITICAL: Failed to init PaddleOCR: no paddle runtime. Automation will fail.", r.stderr)

    def test_click_at_a_point_is_checked(self):
        cases = [
            ((850, 110), 1, "❌ Safety Violation: Click (850,110) is in Window Controls Safety Zone (Top-Right)."),
            ((50, 50), 1, "❌ Safety Violation: Click (50,50) is outside window bounds (100,100 800x600)."),
            ((300, 120), 0, "⚠️ Warning: Click (300,120) is in Title Bar/Header area."),
            ((300, 400), 0, None),
        ]
        for (x, y), code, message in cases:
            with self.subTest(x=x, y=y):
                os.unlink(self.log) if os.path.exists(self.log) else None
                r = self.ui("--action", "click", "--x", str(x), "--y", str(y))
                self.assertEqual(r.returncode, code, r.stderr)
                if message:
                    self.assertIn(message, r.stderr)
                self.assertEqual(self.clicks(), [[x, y]] if code == 0 else [])
                if code:
                    self.assertIn("⛔ Click aborted due to safety checks.", r.stdout)
                else:
                    self.assertIn(["xdotool", "mousemove", str(x), str(y)], self.execs())
                    self.assertIn("✅ Click executed.", r.stdout)

    def test_click_needs_a_window(self):
        self.programs["xdotool search --name Quaverly Player"] = {"stdout": "", "rc": 1}
        r = self.ui("--action", "click", "--x", "1", "--y", "2")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ Focus Failed: Could not find window matching 'Quaverly Player' for app 'quaverly'. "
                      "Aborting click.", r.stdout)

    def test_simple_actions_and_argument_forms(self):
        cases = [
            (("--action", "scroll"), "scroll", [-300], "📜 Scrolling DOWN 300 pixels..."),
            (('{"action": "scroll", "text": "up", "y": 120}',), "scroll", [120], "📜 Scrolling UP 120 pixels..."),
            (("scroll up --y 40",), "scroll", [40], "📜 Scrolling UP 40 pixels..."),
            (("--action", "wait"), "sleep", [5], None),
            (("--action", "close_active", "--text", "alt+f4"), "hotkey", ["alt", "f4"], None),
            (("--action close_active",), "press", ["escape"], None),
        ]
        for args, call, call_args, message in cases:
            with self.subTest(args=args):
                os.unlink(self.log) if os.path.exists(self.log) else None
                r = self.ui(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(call_args, [c["args"] for c in self.calls(call)])
                if message:
                    self.assertIn(message, r.stderr)

    def test_type(self):
        r = self.ui("type Blue Train --submit")
        self.assertEqual(r.returncode, 0, r.stderr)
        keys = [(c["call"], c["args"]) for c in self.calls() if c["call"] in ("hotkey", "press", "write")]
        self.assertEqual(keys, [("hotkey", ["ctrl", "a"]), ("press", ["backspace"]), ("write", ["Blue Train"]),
                                ("press", ["enter"])])
        os.unlink(self.log)
        r = self.ui('{"observation": "a form", "intent": "fill it", "action": "type", "text": "x", "clear": false, '
                    '"key": "tab"}')
        self.assertEqual(r.returncode, 0, r.stderr)
        keys = [(c["call"], c["args"]) for c in self.calls() if c["call"] in ("hotkey", "press", "write")]
        self.assertEqual(keys, [("write", ["x"]), ("press", ["tab"])])

    def test_screen_text_groups_words_into_lines(self):
        lines = [[10, 10, 40, 30, "Blue", 0.9], [45, 12, 90, 28, "Train", 0.9], [10, 100, 40, 120, "Play", 0.9]]
        r = self.ui("--action", "get_screen_text", lines=lines)
        self.assertEqual(json.loads(r.stdout), [
            {"text": "Blue Train", "x": 150, "y": 120, "width": 80, "height": 20},
            {"text": "Play", "x": 125, "y": 210, "width": 30, "height": 20}])
        r = self.ui("--action", "get_screen_text", "--text", "train", lines=lines)
        self.assertEqual(json.loads(r.stdout), [{"text": "Train", "x": 167, "y": 120, "width": 45, "height": 16}])
        self.assertIn(["import", "-window", "555"], [e[:3] for e in self.execs("import")])

    def test_search_by_recognition(self):
        lines = [[10, 10, 60, 30, "Search", 0.9], [10, 200, 60, 220, "Search", 0.9]]
        r = self.ui("--action", "search", "--text", "Blue Train", lines=lines)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("✅ Search submitted via OCR.", r.stdout)
        self.assertEqual(self.clicks(), [[135, 310]])
        r = self.ui("--action", "search", "--text", "x", lines=[])
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ All search strategies failed.", r.stdout)
        r = self.ui("--action", "search")
        self.assertEqual((r.returncode, r.stdout), (1, "❌ --text required for search\n"))

    def test_window_lookups(self):
        self.programs["xdotool search --name Quaverly Player"] = {"stdout": "", "rc": 1}
        r = self.ui("--action", "status")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ quaverly is NOT RUNNING.", r.stderr)
        self.programs["wmctrl -l"] = {
            "stdout": "0x0400000a  0 host Other\n0x0400000b  0 host My quaverly player - Song\n"}
        r = self.ui("--action", "status")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("🎯 Found partial match: 'My quaverly player - Song'", r.stderr)
        self.assertIn(["xdotool", "windowactivate", "--sync", str(0x0400000b)], self.execs())

    def test_launch_and_check(self):
        r = self.ui("--action", "launch")
        self.assertIn("✅ App 'quaverly' is already running with a window. Skipping launch.", r.stdout)
        r = self.ui("--action", "check_app", "--app", "calculator")
        self.assertEqual(r.returncode, 0)
        self.assertIn("✅ Found calculator as gnome-calculator", r.stderr)
        r = self.ui("--action", "InstallApp", "--app", "nosuchapp")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ nosuchapp not found on system.", r.stderr)

    def test_play_song(self):
        cases = [
            ((), [], 1, "❌ --text required for play_song"),
            (("--text", "Blue-Train"), [[0, 0, 10, 10, "Library", 1]], 1,
             "❌ 'Search' not found. Aborting to prevent hallucination."),
            (("--text", "So What"), [[0, 0, 10, 10, "Search", 1]], 1,
             "❌ No keywords found in OCR. Aborting to prevent hallucination."),
            (("--text", "Blue-Train"), [[0, 0, 10, 10, "Search", 1], [0, 200, 100, 220, "Blue Train", 1]], 0,
             "✅ Playing!"),
        ]
        for args, lines, code, message in cases:
            with self.subTest(args=args, lines=lines):
                os.unlink(self.log) if os.path.exists(self.log) else None
                r = self.ui("--action", "play_song", *args, lines=lines)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stdout.splitlines()[-1], message)
        keys = [(c["call"], c["args"]) for c in self.calls() if c["call"] in ("click", "hotkey", "press", "write")]
        self.assertEqual(keys, [("click", [105, 105]), ("hotkey", ["ctrl", "a"]), ("press", ["backspace"]),
                                ("write", ["Blue-Train"]), ("press", ["enter"]), ("click", [150, 310]),
                                ("press", ["enter"])])

    def test_launch_without_a_window(self):
        self.programs["xdotool search --name Quaverly Player"] = {"stdout": "", "rc": 1}
        r = self.ui("--action", "launch")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ Failed to launch 'quaverly'. Process started but window not found.", r.stdout)
        self.assertEqual(self.wait_for_exec("quaverly"), [["quaverly"]])

    def test_tree_without_accessibility_bus(self):
        r = self.ui("--action", "get_ui_tree", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(json.loads(r.stdout),
                         {"error": "Atspi not available. Please install python3-gi and at-spi2-core."})

    def test_wait_for_text(self):
        r = self.ui("--action", "wait_for_text", "--text", "blue", lines=[[0, 0, 10, 10, "Blue Train", 1]])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("✅ Found text 'blue'!", r.stdout)
        r = self.ui("--action", "wait_for_text", "--text", "red", "--y", "0", lines=[[0, 0, 10, 10, "Blue", 1]])
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ Timeout waiting for 'red'", r.stdout)

    def test_analyze_repo(self):
        r = self.ui("--action", "analyze_repo", "--text", "ext::sh -c touch% /tmp/pwned")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.execs("git"), [])
        r = self.ui("--action", "analyze_repo", "--text", "https://example.org/repo.git")
        self.assertEqual(r.returncode, 0, r.stderr)
        git = self.execs("git")[0]
        dest = git[-1]
        self.assertEqual(git[-4:-1], ["1", "--", "https://example.org/repo.git"])
        self.assertIn(f"✅ Repository cloned to {dest}", r.stdout)
        self.assertNotEqual(dest, "/tmp/repo")
        self.assertEqual(os.stat(dest).st_mode & 0o077, 0)
        os.rmdir(dest)
        self.programs["git clone"] = {"rc": 128}
        self.programs["git -c"] = {"rc": 128}
        r = self.ui("--action", "analyze_repo", "--text", "https://example.org/none.git")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ Failed to clone repository: ", r.stdout)


class AppLauncherTest(DesktopStubs):
    def launcher(self, *args):
        return self.run_script("app_launcher.py", *args)

    def test_no_application(self):
        for argv in ((), ('{"action": "launch"}',)):
            r = self.launcher(*argv)
            self.assertEqual((r.returncode, r.stdout), (1, "❌ No application specified\n"), argv)
        self.assertEqual(self.execs(), [])

    def test_running_application_is_focused(self):
        self.programs["wmctrl -lx"] = {"stdout": "0x01a00003  0 quaverly.Quaverly  host Quaverly Player\n"}
        r = self.launcher("quaverly")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.splitlines(), ["✅ quaverly is already running.", "🎯 Locating quaverly window...",
                                                 "✅ Found window 0x01a00003. Focusing...", "⌛ Settling..."])
        self.assertIn(["pgrep", "-i", "-x", "quaverly"], self.execs())
        self.assertIn(["wmctrl", "-i", "-a", "0x01a00003"], self.execs())

    def test_launch_forms(self):
        self.programs["pgrep"] = {"rc": 1}
        for argv in (("launch calculator",), ("calculator",), ("launch", "calculator"),
                     ('{"action": "launch", "app": "calculator"}',)):
            with self.subTest(argv=argv):
                os.unlink(self.log) if os.path.exists(self.log) else None
                r = self.launcher(*argv)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertIn("🚀 Launching calculator...", r.stdout)
                self.assertIn("✅ Launch command sent. Settling for 5s...", r.stdout)
                self.assertIn("⚠️ Window ID not found, trying name-based focus...", r.stdout)
                self.assertEqual(self.wait_for_exec("calculator"), [["calculator"]])

    def test_launch_failure(self):
        self.programs["pgrep"] = {"rc": 1}
        r = self.launcher("nosuchapp")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.splitlines()[-1].startswith("❌ Failed to launch nosuchapp: "))


if __name__ == "__main__":
    unittest.main()
