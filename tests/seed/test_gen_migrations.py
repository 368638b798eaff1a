"""The migration generator: include directives, quoting, line ends and refusals."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "gen_migrations.py")


class GenMigrationsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gen_migrations_")
        os.makedirs(os.path.join(self.root, "migrations"))
        os.makedirs(os.path.join(self.root, "seed"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def put(self, relative, data):
        path = os.path.join(self.root, relative)
        with open(path, "wb") as fh:
            fh.write(data)

    def render(self):
        out = os.path.join(self.root, "out")
        r = subprocess.run([sys.executable, GEN, os.path.join(self.root, "migrations"), out],
                           capture_output=True, text=True)
        files = {}
        if os.path.isdir(out):
            for name in os.listdir(out):
                with open(os.path.join(out, name), "rb") as fh:
                    files[name] = fh.read()
        return r, files

    def test_directives(self):
        self.put("seed/p.txt", "It's ═══ x\nsecond line\n".encode())
        self.put("seed/s.py", b"print('a')\r\n")
        self.put("migrations/202601010000_a.sql", b"INSERT INTO t VALUES ({{text:seed/p.txt}}, {{hex:seed/s.py}});\r\n")
        self.put("migrations/202603221200_lf.sql", b"SELECT {{text:seed/p.txt}};\n")
        r, files = self.render()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(files["202601010000_a.sql"],
                         "INSERT INTO t VALUES ('It''s ═══ x\r\nsecond line', X'7072696E7428276127290A');\r\n".encode())
        self.assertEqual(files["202603221200_lf.sql"], "SELECT 'It''s ═══ x\nsecond line';\n".encode())
        # Beside each text, the checksum a start compares without hashing the text.
        for name in ("202601010000_a.sql", "202603221200_lf.sql"):
            self.assertEqual(files[name + ".sha384"], hashlib.sha384(files[name]).digest())
        # Deterministic: a second run leaves the outputs as they are.
        self.assertEqual(self.render()[1], files)

    def test_refusals(self):
        cases = [
            (b"SELECT 1;\n", "line ends must be CR LF"),
            (b"SELECT {{text:../outside.txt}};\r\n", "leaves the repository"),
            (b"SELECT {{text:seed/missing.txt}};\r\n", "cannot read included file"),
            (b"\xef\xbb\xbfSELECT 1;\r\n", "byte-order mark"),
        ]
        for text, message in cases:
            self.put("migrations/202601010000_a.sql", text)
            r, _ = self.render()
            self.assertEqual(r.returncode, 1, text)
            self.assertIn(message, r.stderr)

    def test_fix_rewrites_line_ends(self):
        self.put("migrations/202601010000_a.sql", b"SELECT 1;\nSELECT 2;\r\n")
        self.put("migrations/202603271100_b.sql", b"SELECT 1;\r\n")
        subprocess.run([sys.executable, GEN, "--fix", os.path.join(self.root, "migrations")], check=True,
                       capture_output=True)
        with open(os.path.join(self.root, "migrations/202601010000_a.sql"), "rb") as fh:
            self.assertEqual(fh.read(), b"SELECT 1;\r\nSELECT 2;\r\n")
        with open(os.path.join(self.root, "migrations/202603271100_b.sql"), "rb") as fh:
            self.assertEqual(fh.read(), b"SELECT 1;\n")


if __name__ == "__main__":
    unittest.main()
