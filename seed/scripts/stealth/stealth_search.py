#!/usr/bin/env python3
"""Web search through DuckDuckGo's HTML results page.

usage: stealth_search.py QUERY...   (all arguments, joined by blanks, form the query)
Prints a JSON array of at most 5 {title, url, snippet} objects, or {"error": ...} and exits 1.
"""
import json
import os
import sys

SEARCH_URL = os.environ.get("STEALTH_SEARCH_URL", "https://html.duckduckgo.com/html/")
USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36")
MAX_RESULTS = 5


def parse_results(html):
    from bs4 import BeautifulSoup

    soup = BeautifulSoup(html, "html.parser")
    results = []
    for item in soup.select(".result"):
        link = item.select_one(".result__a")
        if link is None:
            continue
        snippet = item.select_one(".result__snippet")
        results.append({
            "title": link.get_text(strip=True),
            "url": link.get("href") or "",
            "snippet": snippet.get_text(strip=True) if snippet is not None else "",
        })
        if len(results) == MAX_RESULTS:
            break
    return results


def search(query):
    import requests

    response = requests.post(SEARCH_URL, data={"q": query}, headers={"User-Agent": USER_AGENT}, timeout=10)
    response.raise_for_status()
    return parse_results(response.text)


def main(argv):
    query = " ".join(argv).strip()
    if not query:
        print(json.dumps({"error": "No query provided"}))
        return 1
    try:
        results = search(query)
    except Exception as e:  # every failure is reported as JSON
        print(json.dumps({"error": str(e) or type(e).__name__}))
        return 1
    print(json.dumps(results, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
