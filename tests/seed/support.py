"""Runs the seeded scripts as the tool runtime does: python3, one process per call, with stub
modules and stub programs when a test asks for them."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPTS = os.path.join(ROOT, "seed", "scripts")
STUB_PYTHON = os.path.join(HERE, "stubs", "python")
STUB_BIN = os.path.join(HERE, "stubs", "bin")
STUB_SLEEP = os.path.join(HERE, "stubs", "sleep")
PYTHON = "/usr/bin/python3"


def script(relative):
    return os.path.join(SCRIPTS, relative)


class ScriptTest(unittest.TestCase):
    """A private working folder and home per test; stubs are opt-in per call."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="seed_script_")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.log = os.path.join(self.dir, "calls.jsonl")
        self.programs = {}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self, stub_modules=True, stub_programs=True, fast_sleep=True, **extra):
        env = {"HOME": self.home, "LANG": "C.UTF-8", "PYTHONIOENCODING": "utf-8", "STUB_LOG": self.log,
               "XDG_RUNTIME_DIR": os.path.join(self.dir, "run")}
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        path = ["/usr/bin", "/bin"]
        if stub_programs:
            path.insert(0, STUB_BIN)
            programs = os.path.join(self.dir, "programs.json")
            with open(programs, "w") as fh:
                json.dump(self.programs, fh)
            env["STUB_PROGRAMS"] = programs
        env["PATH"] = os.pathsep.join(path)
        python_path = []
        if stub_modules:
            python_path.append(STUB_PYTHON)
        if fast_sleep:
            env["STUB_FAST_SLEEP"] = "1"
            python_path.append(STUB_SLEEP)
        if python_path:
            env["PYTHONPATH"] = os.pathsep.join(python_path)
        # Stubbed runs stay off the real desktop, so a desktop session around the tests cannot
        # change what they see.
        if not stub_programs:
            for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"):
                if key in os.environ:
                    env[key] = os.environ[key]
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def run_script(self, relative, *args, stdin=subprocess.DEVNULL, timeout=60, **env_options):
        return subprocess.run([PYTHON, script(relative), *args], cwd=self.dir, env=self.env(**env_options),
                              stdin=stdin, capture_output=True, text=True, timeout=timeout)

    def calls(self, kind=None):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as fh:
            entries = [json.loads(line) for line in fh]
        return [e for e in entries if kind is None or e["call"] == kind]

    def execs(self, program=None):
        return [e["args"] for e in self.calls("exec") if program is None or e["args"][0] == program]

    def wait_for_exec(self, program, timeout=60):
        """Calls of a program that a script started detached: they land in the log on their own time."""
        deadline = time.monotonic() + timeout
        while not self.execs(program) and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.execs(program)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)
        return path

    def ocr_lines(self, lines):
        return self.write("ocr.json", json.dumps(lines))
