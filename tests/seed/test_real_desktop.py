"""The screen scripts against Debian's real programs on a private X server (run by
scripts/with_desktop.sh): xdotool, wmctrl, xwininfo, ImageMagick, tesseract and AT-SPI, with a GTK
window that stands in for the music player. Only PaddleOCR and pyautogui are stubs."""
import json
import os
import shutil
import subprocess
import unittest

from support import PYTHON, ScriptTest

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


if __name__ == "__main__":
    unittest.main()
