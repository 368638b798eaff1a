#!/usr/bin/env python3
"""Asks the local vision model where Quaverly's search field and first result are.

usage: vision_debug.py     (reads screenshot.png from the working folder)
The model server is OLLAMA_HOST, or http://localhost:11434.
"""
import base64
import json
import os
import sys
import urllib.request

MODEL = "qwen2.5vl:3b"
PROMPTS = (
    ("Analyzing Search Field...",
     "Return a JSON object with a single key 'point' containing [x, y] coordinates for the center of the "
     "search input field in the application window."),
    ("Analyzing First Result...",
     "Return a JSON object with a single key 'point' containing [x, y] coordinates for the center of the first "
     "song row in the list below the search bar."),
)


def endpoint():
    host = os.environ.get("OLLAMA_HOST") or "http://localhost:11434"
    if not host.startswith(("http://", "https://")):
        host = "http://" + host
    return host.rstrip("/") + "/api/generate"


def analyze(image, prompt):
    if image is None:
        return "Error: File not found", False
    body = json.dumps({"model": MODEL, "prompt": prompt, "images": [image], "stream": False,
                       "format": "json"}).encode("utf-8")
    request = urllib.request.Request(endpoint(), data=body, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=120) as r:
            return json.loads(r.read()).get("response", ""), True
    except Exception as e:
        return f"Request failed: {e}", False


def main():
    try:
        with open("screenshot.png", "rb") as fh:
            image = base64.b64encode(fh.read()).decode("ascii")
    except OSError:
        image = None
    ok = True
    for i, (title, prompt) in enumerate(PROMPTS):
        if i:
            print()
        print(title)
        reply, good = analyze(image, prompt)
        print(reply)
        ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
