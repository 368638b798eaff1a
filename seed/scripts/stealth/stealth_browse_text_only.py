#!/usr/bin/env python3
"""Fetches a web page and prints its readable text (at most 18000 characters).

usage: stealth_browse.py URL
"""
import sys

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/91.0.4472.124 Safari/537.36")


def main(argv):
    if not argv:
        return 1
    url = argv[0]
    if not url.lower().startswith(("http://", "https://")):
        print(f"Error fetching {url}: only http and https addresses are fetched")
        return 1
    try:
        import requests
        from bs4 import BeautifulSoup

        response = requests.get(url, headers={"User-Agent": USER_AGENT}, timeout=30)
        response.raise_for_status()
        soup = BeautifulSoup(response.text, "html.parser")
        for tag in soup(["script", "style", "header", "footer", "nav"]):
            tag.decompose()
        lines = (line.strip() for line in soup.get_text(separator=" ").splitlines())
        phrases = (phrase.strip() for line in lines for phrase in line.split("  "))
        print("\n".join(p for p in phrases if p)[:18000])
        return 0
    except Exception as e:
        print(f"Error fetching {url}: {str(e)}")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
