#!/usr/bin/env python3
"""Fetches a web page and prints its images and readable text.

usage: stealth_browse.py URL
Output: "--- VISUAL ASSETS ---", one "[IMAGE: src | alt]" line per image (at most 15), an empty
line, "--- PAGE CONTENT ---" and the page text; cut to 18000 characters. Only http and https
addresses are fetched.
"""
import sys

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/91.0.4472.124 Safari/537.36")
MAX_IMAGES = 15
MAX_OUTPUT = 18000
SKIP_WORDS = ("pixel", "tracking", "icon", "logo", "spacer")


def image_lines(soup):
    lines = []
    for img in soup.find_all("img"):
        src = img.get("src") or ""
        if not src.startswith(("http://", "https://")) or len(src) >= 512:
            continue
        if any(word in src.lower() for word in SKIP_WORDS):
            continue
        lines.append(f"[IMAGE: {src} | {img.get('alt') or ''}]")
        if len(lines) == MAX_IMAGES:
            break
    return lines


def page_text(soup):
    for tag in soup(["script", "style", "header", "footer", "nav"]):
        tag.decompose()
    lines = (line.strip() for line in soup.get_text(separator=" ").splitlines())
    phrases = (phrase.strip() for line in lines for phrase in line.split("  "))
    return "\n".join(p for p in phrases if p)


def render(html):
    from bs4 import BeautifulSoup

    soup = BeautifulSoup(html, "html.parser")
    images = image_lines(soup)
    text = page_text(soup)
    out = "--- VISUAL ASSETS ---\n" + "\n".join(images) + "\n\n--- PAGE CONTENT ---\n" + text
    return out[:MAX_OUTPUT]


def main(argv):
    if not argv:
        return 1
    url = argv[0]
    if not url.lower().startswith(("http://", "https://")):
        print(f"Error fetching {url}: only http and https addresses are fetched")
        return 1
    try:
        import requests

        response = requests.get(url, headers={"User-Agent": USER_AGENT}, timeout=30)
        response.raise_for_status()
        print(render(response.text))
        return 0
    except Exception as e:
        print(f"Error fetching {url}: {str(e)}")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
