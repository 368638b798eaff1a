"""The desktop calibration and diagnosis scripts: interactive ones on a pseudo-terminal and with
closed input, the diagnosis ones with stub programs, the OCR readers on hOCR files, and the vision
check against a local stand-in of the model server."""
import base64
import json
import os
import pty
import signal
import subprocess
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from support import PYTHON, ScriptTest, script

XHTML_DOCTYPE = ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
                 '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">')
HOCR = """<?xml version="1.0" encoding="UTF-8"?>
""" + XHTML_DOCTYPE + """
<html xmlns="http://www.w3.org/1999/xhtml"><body><div class='ocr_page' title='bbox 0 0 800 600'>
<span class='ocr_line' title="bbox 0 0 400 50">
<span class='ocrx_word' id='word_1' title='bbox 10 20 30 41; x_wconf 95'>Play</span>
<span class='ocrx_word' id='word_2' title='bbox 40 20 90 40; x_wconf 91'><strong>Playlist</strong></span>
<span class='ocrx_word' id='word_3' title='bbox 100 20 140 40; x_wconf 10'> </span>
<span class='ocrx_word' id='word_4' title='bbox 150 60 200 80; x_wconf 90'>replay</span>
<span class='ocrx_word' id='word_5' title='x_wconf 90'>Play</span>
</span></div></body></html>
"""


def interruptible():
    """Ctrl+C reaches the script even when the tests run as a background job, which ignores it."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class TerminalRun:
    """A script on a pseudo-terminal, fed one answer per prompt."""

    def __init__(self, test, relative, args=(), **env_options):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([PYTHON, script(relative), *args], cwd=test.dir, env=test.env(**env_options),
                                     stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                                     preexec_fn=interruptible)
        os.close(slave)
        self.seen = b""

    def read_until(self, marker):
        while marker.encode() not in self.seen:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError(f"no {marker!r} in {self.seen.decode(errors='replace')}")
            self.seen += chunk

    def answer(self, text):
        os.write(self.master, text.encode())

    def sleeping(self):
        try:
            with open(f"/proc/{self.proc.pid}/stat") as fh:
                return fh.read().rsplit(")", 1)[1].split()[0] == "S"
        except (OSError, IndexError):
            return False

    def interrupt(self):
        # A signal that lands after the prompt is printed but before the read blocks is handled
        # without waking the read (Python's own race). After its prompt the script's only sleep is
        # that read, and a signal always ends a read that has begun: so Ctrl+C is sent once, when
        # the script sleeps. A second one could hit the cancel handler on a slow machine.
        deadline = time.monotonic() + 60
        while not self.sleeping() and self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        os.killpg(self.proc.pid, signal.SIGINT)

    def finish(self):
        code = self.proc.wait(timeout=30)
        try:
            while chunk := os.read(self.master, 4096):
                self.seen += chunk
        except OSError:
            pass
        os.close(self.master)
        return code, self.seen.decode().replace("\r\n", "\n")


class InteractiveTest(ScriptTest):
    def test_closed_input_fails_at_once(self):
        for relative, args in [("desktop/calibrate.py", ()), ("desktop/configure_app.py", ("--app", "Quaverly")),
                               ("desktop/find_search_field.py", ())]:
            with self.subTest(relative):
                r = self.run_script(relative, *args)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("interactive terminal", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".quaverly_config.json")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")))

    def test_calibrate(self):
        run = TerminalRun(self, "desktop/calibrate.py", STUB_POINTER="11,22;33,44")
        run.read_until("**Search Bar** (text input) and press ENTER...")
        run.answer("\n")
        run.read_until("then hover over the **First Song Row** and press ENTER...")
        run.answer("\n")
        code, out = run.finish()
        self.assertEqual(code, 0, out)
        self.assertIn("🎯 Quaverly Calibration Tool\n" + "-" * 32 + "\n", out)
        self.assertIn("   Captured: 11, 22\n", out)
        self.assertIn("   Captured: 33, 44\n", out)
        config = os.path.join(self.home, ".quaverly_config.json")
        self.assertIn(f"✅ Configuration saved to {config}\n", out)
        with open(config) as fh:
            self.assertEqual(json.load(fh), {"search": [11, 22], "result": [33, 44]})

    def test_calibrate_interrupted_keeps_the_old_file(self):
        config = os.path.join(self.home, ".quaverly_config.json")
        with open(config, "w") as fh:
            fh.write('{"search": [1, 2], "result": [3, 4]}')
        run = TerminalRun(self, "desktop/calibrate.py")
        run.read_until("press ENTER...")
        run.answer("\n")
        run.read_until("**First Song Row**")
        run.interrupt()
        code, out = run.finish()
        self.assertEqual(code, 1)
        self.assertTrue(out.endswith("\nCalibration cancelled.\n"), out)
        with open(config) as fh:
            self.assertEqual(json.load(fh), {"search": [1, 2], "result": [3, 4]})

    def test_configure_app_keeps_other_profile_keys(self):
        apps = os.path.join(self.home, ".config", "kelvarin", "apps.json")
        for args, pointer in [(("--app", "Quaverly"), "1,2;3,4"), (("Quaverly",), "5,6;7,8")]:
            if os.path.exists(self.log + ".pointer"):
                os.unlink(self.log + ".pointer")
            if os.path.exists(apps):
                with open(apps) as fh:
                    data = json.load(fh)
                data["quaverly"]["volume"] = 7
                with open(apps, "w") as fh:
                    json.dump(data, fh)
            run = TerminalRun(self, "desktop/configure_app.py", args, STUB_POINTER=pointer)
            run.read_until("Hover mouse over the **SEARCH BAR**. Press ENTER when ready...")
            run.answer("\n")
            run.read_until("Hover over the **FIRST RESULT**. Press ENTER when ready...")
            run.answer("\n")
            code, out = run.finish()
            self.assertEqual(code, 0, out)
            self.assertIn("✨ Setup Complete for Quaverly!", out)
        with open(apps) as fh:
            self.assertEqual(json.load(fh), {"quaverly": {
                "window_title": "Quaverly", "launch_cmd": ["quaverly"], "search_pos": [5, 6], "result_pos": [7, 8],
                "reset_layout": True, "volume": 7}})
        with open(apps) as fh:
            self.assertIn('\n    "quaverly": {\n        "window_title"', fh.read())

    def test_configure_app_usage(self):
        r = self.run_script("desktop/configure_app.py")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--app", r.stderr)

    def test_find_search_field(self):
        run = TerminalRun(self, "desktop/find_search_field.py")
        run.read_until("(y/n): ")
        run.answer("n\n")
        run.read_until("Slightly right and down at (500, 150)")
        run.read_until("(y/n): ")
        run.answer("Y\n")
        code, out = run.finish()
        self.assertEqual(code, 0, out)
        self.assertIn("✅ Found it! Search field is at (500, 150)", out)
        self.assertEqual([c["args"] for c in self.calls("click")], [[400, 100], [500, 150]])
        self.assertEqual(self.wait_for_exec("quaverly"), [["quaverly"]])

    def test_find_search_field_without_a_hit(self):
        run = TerminalRun(self, "desktop/find_search_field.py")
        for _ in range(5):
            run.read_until("(y/n): ")
            run.seen = b""
            run.answer("n\n")
        code, out = run.finish()
        self.assertEqual(code, 1)
        self.assertIn("❌ None of the coordinates worked.\n   The search field might be in a different location.", out)

    def test_mouse_position_runs_until_interrupted(self):
        proc = subprocess.Popen([PYTHON, script("desktop/get_mouse_position.py"), "ignored"], cwd=self.dir,
                                env=self.env(STUB_POINTER="7,1234"), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=interruptible)
        head = proc.stdout.read(200).decode()
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(head.startswith("Move your mouse over the UI elements you want to identify.\n"
                                        "Refreshes every 0.5 seconds. Press Ctrl+C to stop.\n" + "-" * 50 + "\n"))
        self.assertIn("X:    7 Y: 1234" + "\b" * 15, head)
        self.assertTrue(out.decode().endswith("\nDone.\n"))


class DiagnosisTest(ScriptTest):
    def test_diagnose_ui(self):
        self.programs["wmctrl -lG"] = {"stdout": "0x01  0 0 0 1280 800 host Quaverly Player window\n"}
        self.programs["xdotool search --name Quaverly Player window"] = {"stdout": "42\n"}
        self.write("hocr_dump.hocr", HOCR)
        r = self.run_script("desktop/diagnose_ui.py")
        self.assertEqual(r.returncode, 0, r.stdout)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[:4], ["🚀 Launching/Checking Quaverly...", "📋 Current Window List (wmctrl -lG):",
                                     "0x01  0 0 0 1280 800 host Quaverly Player window",
                                     "🎯 Focusing Quaverly Player window..."])
        self.assertIn("✅ Found Window ID: 42", lines)
        self.assertIn("'Play' : 10,20 30,41", lines)
        run = [e for e in self.execs() if e[0] != "quaverly"]
        self.assertIn(["xdotool", "windowactivate", "--sync", "42"], run)
        self.assertIn(["wmctrl", "-r", "Quaverly Player window", "-e", "0,0,0,1280,800"], run)
        self.assertIn(["import", "-window", "root", "ui_debug.png"], run)
        self.assertIn(["tesseract", "ui_debug.png", "ui_debug_ocr", "hocr"], run)

    def test_diagnose_ui_reports_a_failing_program(self):
        self.programs["tesseract"] = {"rc": 1}
        r = self.run_script("desktop/diagnose_ui.py")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ Command failed: tesseract ui_debug.png ui_debug_ocr hocr", r.stdout)

    def test_verify_layout(self):
        r = self.run_script("desktop/verify_layout.py")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("⌨️ Typing 'Miles Davis - B'...", r.stdout)
        self.assertTrue(r.stdout.endswith("✅ Done. Check quaverly_debug.png\n"))
        self.assertEqual([e for e in self.execs("wmctrl")], [
            ["wmctrl", "-r", "Quaverly Player window", "-b", "remove,maximized_vert,maximized_horz"],
            ["wmctrl", "-r", "Quaverly Player window", "-b", "remove,fullscreen"],
            ["wmctrl", "-r", "Quaverly Player window", "-e", "0,0,0,1280,800"],
            ["wmctrl", "-a", "Quaverly Player window"]])
        self.assertEqual([c["args"] for c in self.calls("click")], [[400, 100]])
        self.assertIn(["import", "-window", "root", "quaverly_debug.png"], self.execs())
        self.programs["wmctrl -r Quaverly Player window -e"] = {"rc": 1}
        r = self.run_script("desktop/verify_layout.py")
        self.assertEqual(r.returncode, 1)
        self.assertIn("❌ Error: could not move and raise 'Quaverly Player window'", r.stdout)

    def test_verify_window_capture(self):
        self.programs["xdotool search --name Quaverly Player"] = {"stdout": "7\n9\n"}
        self.programs["xdotool getwindowgeometry 9"] = {"stdout": "Window 9\n  Position: 0,0 (screen: 0)\n"}
        self.write("quaverly_ocr.hocr", "<html>hocr</html>")
        r = self.run_script("desktop/verify_window_capture.py")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("✅ Found Window ID: 9\n📏 Geometry:\nWindow 9\n", r.stdout)
        self.assertIn("📸 Capturing Window 9 to quaverly_window.png...\n📝 Running OCR...\n<html>hocr</html>", r.stdout)
        self.assertIn(["tesseract", "quaverly_window.png", "quaverly_ocr", "hocr"], self.execs())
        cases = [({"xdotool search --name Quaverly Player": {"stdout": ""}},
                  "❌ Error: no window named 'Quaverly Player'"),
                 ({"xdotool search --name Quaverly Player": {"stdout": "9\n"}, "import": {"rc": 1}},
                  "❌ Commands failed: ")]
        for programs, message in cases:
            self.programs.update(programs)
            r = self.run_script("desktop/verify_window_capture.py")
            self.assertEqual(r.returncode, 1)
            self.assertIn(message, r.stdout)


class OcrReadersTest(ScriptTest):
    def test_ocr_coordinates(self):
        self.write("hocr_results.hocr", HOCR)
        cases = [(("play",), 0, "20 30\n65 30\n175 70\n"), (("jazz",), 0, ""), ((), 1, "Usage: script.py <word>\n")]
        for args, code, out in cases:
            r = self.run_script("desktop/ocr_coordinates.py", *args)
            self.assertEqual((r.returncode, r.stdout), (code, out), args)
        self.write("hocr_results.hocr", "<html><span")
        r = self.run_script("desktop/ocr_coordinates.py", "play")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith("Error parsing HOCR: "))

    def test_ocr_dump(self):
        self.write("hocr_dump.hocr", HOCR)
        r = self.run_script("desktop/ocr_dump.py")
        self.assertEqual((r.returncode, r.stdout),
                         (0, "'Play' : 10,20 30,41\n'Playlist' : 40,20 90,40\n'replay' : 150,60 200,80\n"))
        os.unlink(os.path.join(self.dir, "hocr_dump.hocr"))
        r = self.run_script("desktop/ocr_dump.py")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith("Error: "))


class FakeGenerate:
    def __init__(self):
        self.bodies = []
        fake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                fake.bodies.append((self.path, body))
                data = json.dumps({"response": '{"point": [%d, 10]}' % len(fake.bodies)}).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class VisionDebugTest(ScriptTest):
    def test_without_screenshot(self):
        fake = FakeGenerate()
        self.addCleanup(fake.close)
        r = self.run_script("desktop/vision_debug.py", OLLAMA_HOST=fake.url)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "Analyzing Search Field...\nError: File not found\n\n"
                                   "Analyzing First Result...\nError: File not found\n")
        self.assertEqual(fake.bodies, [])

    def test_asks_the_model_twice(self):
        fake = FakeGenerate()
        self.addCleanup(fake.close)
        with open(os.path.join(self.dir, "screenshot.png"), "wb") as fh:
            fh.write(b"\x89PNGdata")
        r = self.run_script("desktop/vision_debug.py", OLLAMA_HOST=fake.url)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, 'Analyzing Search Field...\n{"point": [1, 10]}\n\n'
                                   'Analyzing First Result...\n{"point": [2, 10]}\n')
        path, body = fake.bodies[0]
        self.assertEqual(path, "/api/generate")
        self.assertEqual(list(body), ["model", "prompt", "images", "stream", "format"])
        self.assertEqual((body["model"], body["images"], body["stream"], body["format"]),
                         ("qwen2.5vl:3b", [base64.b64encode(b"\x89PNGdata").decode()], False, "json"))
        self.assertIn("center of the first song row", fake.bodies[1][1]["prompt"])

    def test_server_down(self):
        with open(os.path.join(self.dir, "screenshot.png"), "wb") as fh:
            fh.write(b"x")
        r = self.run_script("desktop/vision_debug.py", OLLAMA_HOST="http://127.0.0.1:9")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.count("Request failed: "), 2)


if __name__ == "__main__":
    unittest.main()
