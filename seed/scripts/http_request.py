#!/usr/bin/env python3
"""Sends one HTTP request and prints the response body.

usage: http_request.py URL
       http_request.py '{"url": "...", "method": "POST", "body": "..."}'
Only POST sends a body; every other method is a GET. Only http and https addresses are requested.
"""
import json
import sys


def parse_request(arg):
    url, method, body = arg, "GET", None
    try:
        spec = json.loads(arg)
    except ValueError:
        spec = None
    if isinstance(spec, dict):
        url = spec.get("url", arg)
        method = str(spec.get("method", "GET")).upper()
        body = spec.get("body")
    return str(url), method, body


def main(argv):
    if not argv:
        print(json.dumps({"error": "No URL provided"}))
        return 1
    url, method, body = parse_request(argv[0])
    if not url.lower().startswith(("http://", "https://")):
        print(json.dumps({"error": f"Only http and https URLs are allowed: {url}"}))
        return 1
    try:
        import requests

        if method == "POST":
            data = body if body is None or isinstance(body, (str, bytes)) else json.dumps(body)
            response = requests.post(url, data=data, timeout=30)
        else:
            response = requests.get(url, timeout=30)
        print(response.text)
        return 0
    except Exception as e:
        print(json.dumps({"error": str(e) or type(e).__name__}))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
