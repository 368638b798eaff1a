"""The screen scripts against Debian's real programs on a private X server (run by
scripts/with_desktop.sh): xdotool, wmctrl, xwininfo, ImageMagick, tesseract and AT-SPI, with a GTK
window that stands in for the music player. Only PaddleOCR and pyautogui are stubs; a supervised
run's own pyautogui and xdotool send real input through Kelvarin's desktop helper."""
import json
import os
import re
import shutil
import subprocess
import threading
import time
import unittest

from support import PYTHON, ROOT, STUB_PYTHON, STUB_SLEEP, ScriptTest

CHECKED_INPUT = os.path.join(ROOT, "src", "engine", "utils", "runtime_shims", "checked_input")
HELPER = os.environ.get("KELVARIN_DESKTOP_HELPER", os.path.join(ROOT, "build", "kelvarin-desktop"))

PLAYER = r'''
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
GLib.set_prgname("quaverly")
GLib.set_application_name("Quaverly")
window = Gtk.Window(title="Quaverly Player")
window.set_default_size(640, 400)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=20)
label = Gtk.Label()
label.set_markup("<span size='40000'>SEARCH MUSIC</span>")
box.pack_start(label, True, True, 0)
box.pack_start(Gtk.Button(label="Search music"), False, False, 0)
entry = Gtk.Entry()
entry.get_accessible().set_name("Blue Train")
box.pack_start(entry, False, False, 0)
window.add(box)
window.set_focus(entry)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *a: print("mapped", flush=True))
window.show_all()
Gtk.main()
'''


def have(*programs):
    return all(shutil.which(p) for p in programs)


@unittest.skipUnless(have("convert", "tesseract"), "ImageMagick and tesseract are needed")
class RealOcrTest(ScriptTest):
    def test_hocr_of_a_rendered_image(self):
        subprocess.run(["convert", "-size", "600x120", "xc:white", "-fill", "black", "-pointsize", "48",
                        "-annotate", "+20+80", "Play Music Now", "words.png"], cwd=self.dir, check=True)
        subprocess.run(["tesseract", "words.png", "hocr_results", "hocr"], cwd=self.dir, check=True,
                       capture_output=True)
        r = self.run_script("desktop/ocr_coordinates.py", "music", stub_programs=False)
        self.assertEqual(r.returncode, 0, r.stdout)
        (x, y), = [tuple(map(int, line.split())) for line in r.stdout.splitlines()]
        self.assertTrue(150 < x < 450 and 30 < y < 100, (x, y))
        os.rename(os.path.join(self.dir, "hocr_results.hocr"), os.path.join(self.dir, "hocr_dump.hocr"))
        r = self.run_script("desktop/ocr_dump.py", stub_programs=False)
        self.assertEqual([line.split(" : ")[0] for line in r.stdout.splitlines()], ["'Play'", "'Music'", "'Now'"])


@unittest.skipUnless(os.environ.get("DISPLAY") and have("xdotool", "wmctrl", "xwininfo", "import", "tesseract"),
                     "needs the private desktop of scripts/with_desktop.sh and the X programs")
class RealWindowTest(ScriptTest):
    @classmethod
    def setUpClass(cls):
        cls.player = subprocess.Popen([PYTHON, "-c", PLAYER], stdout=subprocess.PIPE, text=True)
        if cls.player.stdout.readline().strip() != "mapped":
            raise RuntimeError("the stand-in player window did not appear")

    @classmethod
    def tearDownClass(cls):
        cls.player.terminate()
        cls.player.wait(timeout=30)

    def geometry(self):
        wid = subprocess.run(["xdotool", "search", "--name", "Quaverly Player"], capture_output=True,
                             text=True).stdout.split()[-1]
        report = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
        return wid, report

    def test_window_capture_and_ocr(self):
        r = self.run_script("desktop/verify_window_capture.py", stub_modules=False, stub_programs=False,
                            fast_sleep=False, timeout=180)
        self.assertEqual(r.returncode, 0, r.stdout)
        wid, _ = self.geometry()
        self.assertIn(f"✅ Found Window ID: {wid}", r.stdout)
        self.assertIn("ocrx_word", r.stdout)
        self.assertIn("SEARCH", r.stdout)

    def test_focus_by_title(self):
        r = self.run_script("desktop/ui_automation.py", "--action", "status", stub_programs=False,
                            STUB_OCR=self.ocr_lines([]))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("✅ quaverly is RUNNING.", r.stderr)
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(active, self.geometry()[0])

    def test_paddle_reads_the_real_window(self):
        wid, report = self.geometry()
        lines = [[0, 0, 10, 10, "SEARCH MUSIC", 0.9]]
        r = self.run_script("desktop/paddle_ui_automation.py", "get_text --app Quaverly Player", stub_programs=False,
                            STUB_OCR=self.ocr_lines(lines), STUB_SCREENSHOT_FAIL=1)
        # "Player" is a word of the text, not of the application name, in the word form.
        self.assertEqual(r.returncode, 0, r.stderr)
        items = json.loads(r.stdout)
        self.assertEqual([i["text"] for i in items], [])
        r = self.run_script("desktop/paddle_ui_automation.py", "--action", "get_text", "--app", "Quaverly",
                            stub_programs=False, STUB_OCR=self.ocr_lines(lines), STUB_SCREENSHOT_FAIL=1)
        self.assertEqual(r.returncode, 0, r.stderr)
        item, = json.loads(r.stdout)
        x = int(report.split("Position: ")[1].split(",")[0])
        self.assertEqual(item["x"], x + 5)

    def test_accessibility_tree(self):
        found = None
        for _ in range(20):
            r = self.run_script("desktop/ui_automation.py", "--action", "get_ui_tree", "--app", "quaverly",
                                stub_programs=False, STUB_OCR=self.ocr_lines([]))
            self.assertEqual(r.returncode, 0, r.stderr)
            tree = json.loads(r.stdout)
            elements = tree.get("elements", []) if isinstance(tree, dict) else []
            found = [e for e in elements if e["text"] == "Search music"]
            if found:
                break
        self.assertTrue(found, r.stdout)
        button = found[0]
        self.assertEqual((button["role"], button["visibility"]), ("push button", "visible"))
        self.assertTrue(button["path"].startswith("application > frame"), button["path"])
        self.assertRegex(tree["visual_hash"], r"^[0-9a-f]{32}$")
        self.assertNotEqual(tree["visual_hash"], "0" * 32)
        r = self.run_script("desktop/ui_automation.py", "--action", "click", "--app", "quaverly", "--text",
                            "search MUSIC", stub_programs=False, STUB_OCR=self.ocr_lines([]))
        self.assertEqual(r.returncode, 0, r.stderr)
        # The first element named like the text, in tree order, is the big label above the button.
        first = next(e for e in tree["elements"] if e["text"].lower() == "search music")
        self.assertEqual(first["role"], "label")
        self.assertEqual([c["args"] for c in self.calls("click")], [[first["x"], first["y"]]])

    def test_type_skips_a_field_that_holds_the_text(self):
        skipped = "✅ Field already contains 'Blue Train'. Skipping redundant typing."
        for _ in range(20):
            if os.path.exists(self.log):
                os.unlink(self.log)
            r = self.run_script("desktop/ui_automation.py", "--action", "type", "--text", "blue train",
                                stub_programs=False, STUB_OCR=self.ocr_lines([]))
            self.assertEqual(r.returncode, 0, r.stderr)
            if skipped in r.stdout:
                break
        self.assertIn(skipped, r.stdout)
        self.assertEqual(self.calls("write"), [])
        r = self.run_script("desktop/ui_automation.py", "--action", "type", "--text", "So What",
                            stub_programs=False, STUB_OCR=self.ocr_lines([]))
        self.assertEqual([c["args"] for c in self.calls("write")], [["So What"]])


def wait_until(found, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = found()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what} did not appear within {timeout} s")


@unittest.skipUnless(os.environ.get("DISPLAY") and have("xdotool", "wmctrl", "xterm"),
                     "needs the private desktop of scripts/with_desktop.sh, xdotool, wmctrl and xterm")
class CheckedInputTest(ScriptTest):
    """ui_automation as a supervised run starts it: Kelvarin's pyautogui and xdotool first on the
    paths, the gate's destination in the environment, recording terminals as the windows."""

    TERMINALS = {"allowed": ("Allowed Target", "+40+40"), "other": ("Other Terminal", "+600+40")}

    @classmethod
    def setUpClass(cls):
        if not os.access(HELPER, os.X_OK):
            raise RuntimeError(f"the desktop helper {HELPER} is not built")

    def setUp(self):
        super().setUp()
        self.terminals, self.ids = {}, {}
        for key, (title, place) in self.TERMINALS.items():
            keys = os.path.join(self.dir, key + ".keys")
            self.terminals[key] = subprocess.Popen(
                ["xterm", "-T", title, "-geometry", "50x10" + place, "-e", "sh", "-c",
                 f"stty raw -echo; exec cat > '{keys}'"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            self.ids[key] = wait_until(lambda: self.window(title), f"the terminal '{title}'")
            wait_until(lambda: os.path.exists(keys), f"the recording of '{title}'")

    def tearDown(self):
        for terminal in self.terminals.values():
            terminal.terminate()
            terminal.wait(timeout=30)
        super().tearDown()

    def window(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                               capture_output=True, text=True).stdout.split()
        return found[0] if len(found) == 1 else None

    def received(self, key):
        with open(os.path.join(self.dir, key + ".keys"), "rb") as fh:
            return fh.read()

    def focus(self, key):
        subprocess.run(["xdotool", "windowactivate", "--sync", self.ids[key]], check=True, timeout=30)
        wait_until(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                          text=True).stdout.strip() == self.ids[key], "the focus")

    def supervised(self, *args, destination="allowed", own=""):
        report = os.path.join(self.dir, "refusals.txt")
        if os.path.exists(report):
            os.unlink(report)
        member = "" if destination is None else json.dumps(
            {"id": int(self.ids[destination]), "title": self.TERMINALS[destination][0], "process": "xterm",
             "kind": "keys"})
        env = self.env(stub_programs=False, KELVARIN_DESKTOP_HELPER=HELPER, KELVARIN_INPUT_DESTINATION=member,
                       KELVARIN_INPUT_REPORT=report, KELVARIN_OWN_WINDOWS=own, STUB_OCR=self.ocr_lines([]))
        env["PATH"] = os.pathsep.join([CHECKED_INPUT, env["PATH"]])
        env["PYTHONPATH"] = os.pathsep.join([CHECKED_INPUT, STUB_PYTHON, STUB_SLEEP])
        r = subprocess.run([PYTHON, os.path.join(ROOT, "seed", "scripts", "desktop", "ui_automation.py"), *args],
                           cwd=self.dir, env=env, capture_output=True, text=True, timeout=120)
        refused = ""
        if os.path.exists(report):
            with open(report, encoding="utf-8") as fh:
                refused = fh.read()
        return r, refused

    def test_text_aimed_at_the_allowed_window_arrives_whole(self):
        self.focus("allowed")
        r, refused = self.supervised("--action", "type", "--app", "Allowed Target", "--text", "echo checked; ok",
                                     "--key", "Tab")
        self.assertEqual((r.returncode, refused), (0, ""), r.stdout + r.stderr)
        # The script clears the field first (ctrl+a, backspace), then types and presses the key.
        wait_until(lambda: self.received("allowed") == b"\x01\x7fecho checked; ok\t", "the typed text", timeout=10)
        self.assertEqual(self.received("other"), b"")

    def test_a_focus_flip_mid_text_stops_it_and_says_how_much_went_where(self):
        self.focus("allowed")
        text = "abcdefghij" * 30
        stop = threading.Event()

        def flip():
            while not stop.is_set():
                for key in ("other", "allowed"):
                    subprocess.run(["xdotool", "windowactivate", self.ids[key]], capture_output=True)

        flipper = threading.Thread(target=flip)
        flipper.start()
        try:
            r, refused = self.supervised("--action", "type", "--app", "Allowed Target", "--text", text, "--no-clear")
        finally:
            stop.set()
            flipper.join()
        self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
        typed = re.search(r"(\d+) of 300 characters went to the window 'Allowed Target' \(xterm\)", refused)
        self.assertTrue(typed, refused)
        count = int(typed.group(1))
        subprocess.run(["xdotool", "sync"], capture_output=True)
        # Exactly what was reported reached the allowed terminal, and nothing the other one.
        wait_until(lambda: self.received("allowed") == text[:count].encode(), "the reported characters", timeout=10)
        self.assertEqual(self.received("other"), b"")

    def test_an_action_without_input_brings_another_window_forward(self):
        self.focus("other")
        r, refused = self.supervised("--action", "focus", "--app", "Allowed Target", destination=None)
        self.assertEqual((r.returncode, refused), (0, ""), r.stdout + r.stderr)
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(active, self.ids["allowed"])

    def test_input_the_destination_does_not_receive_is_refused(self):
        cases = [
            # (what, focus before the run, arguments, destination, listed as Kelvarin's, words)
            ("focus moved away", "other", ["--action", "close_active"], "allowed", None,
             "the input would go to window 'Other Terminal'"),
            ("script focuses another window", "allowed",
             ["--action", "type", "--app", "Other Terminal", "--text", "leak"], "allowed", None,
             "another window than the action's checked destination"),
            ("Kelvarin's own window", "allowed",
             ["--action", "type", "--app", "Allowed Target", "--text", "leak"], "allowed", "allowed",
             "Kelvarin's own page"),
            ("no destination decided", "allowed",
             ["--action", "type", "--app", "Allowed Target", "--text", "leak"], None, None,
             "No checked destination was decided"),
            ("Kelvarin's own window brought forward", "other", ["--action", "focus", "--app", "Allowed Target"],
             None, "allowed", "would bring Kelvarin's own window forward"),
        ]
        for what, focused, args, destination, own, words in cases:
            with self.subTest(what):
                self.focus(focused)
                r, refused = self.supervised(*args, destination=destination, own=self.ids[own] if own else "")
                # The script reads no exit status of xdotool: the run's report holds every refusal, and
                # the engine fails a run whose report holds one.
                self.assertIn(words, refused, r.stdout + r.stderr)
                # The helper has answered: whatever it let out is in the terminals by now.
                subprocess.run(["xdotool", "sync"], capture_output=True)
                self.assertEqual((self.received("allowed"), self.received("other")), (b"", b""))

    def test_wmctrl_acts_on_no_window_of_kelvarin_and_lists_as_ever(self):
        """A script that asks wmctrl itself: its window actions go through the same rule."""
        def wmctrl(*args, own="", destination=None):
            report = os.path.join(self.dir, "refusals.txt")
            if os.path.exists(report):
                os.unlink(report)
            member = "" if destination is None else json.dumps({"id": int(self.ids[destination]), "kind": "keys"})
            env = self.env(stub_programs=False, KELVARIN_DESKTOP_HELPER=HELPER, KELVARIN_INPUT_DESTINATION=member,
                           KELVARIN_INPUT_REPORT=report, KELVARIN_OWN_WINDOWS=own)
            env["PATH"] = os.pathsep.join([CHECKED_INPUT, env["PATH"]])
            r = subprocess.run(["wmctrl", *args], env=env, capture_output=True, text=True, timeout=60)
            refused = open(report, encoding="utf-8").read() if os.path.exists(report) else ""
            return r, refused

        listed, refused = wmctrl("-l")
        self.assertEqual((listed.returncode, refused), (0, ""), listed.stderr)
        self.assertIn("Allowed Target", listed.stdout)
        own = self.ids["allowed"]
        cases = [
            # (what, arguments, destination, words)
            ("close by title", ["-c", "Allowed Target"], None, "Kelvarin's own window"),
            ("activate by id", ["-i", "-a", hex(int(own))], None, "Kelvarin's own window"),
            ("move by part of the title", ["-r", "allowed", "-e", "0,0,0,300,200"], None, "Kelvarin's own window"),
            ("another window than the destination", ["-a", "Other Terminal"], "allowed", "checked destination"),
            ("switch desktop", ["-s", "1"], None, "desktop actions"),
        ]
        for what, args, destination, words in cases:
            with self.subTest(what):
                self.focus("other")
                r, refused = wmctrl(*args, own=own, destination=destination)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(words, refused)
                # Nothing happened: the terminal is where it was, the focus stayed.
                self.assertEqual(self.window("Allowed Target"), own)
                active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
                self.assertEqual(active, self.ids["other"])
        # Another window than Kelvarin's, with no input decided: the real program acts.
        r, refused = wmctrl("-a", "Allowed Target", own=self.ids["other"])
        self.assertEqual((r.returncode, refused), (0, ""), r.stderr)
        wait_until(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                          text=True).stdout.strip() == self.ids["allowed"], "the focus")


if __name__ == "__main__":
    unittest.main()
