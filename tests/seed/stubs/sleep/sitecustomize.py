"""Test hook: with $STUB_FAST_SLEEP, time.sleep returns at once and is recorded in $STUB_LOG."""
import os

if os.environ.get("STUB_FAST_SLEEP"):
    import json
    import time

    def _sleep(seconds):
        path = os.environ.get("STUB_LOG")
        if path:
            with open(path, "a") as fh:
                fh.write(json.dumps({"call": "sleep", "args": [seconds], "kwargs": {}}) + "\n")

    time.sleep = _sleep
