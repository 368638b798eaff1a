#!/usr/bin/python3
"""The plain tool's page text, for comparison with BM_HtmlToText / BM_HtmlToTextBySize:
   page_text_bs4.py [TESTDATA_DIR]

BeautifulSoup (html.parser) drops script and style elements and takes get_text(" ") of the same
saved pages, in process; prints the median of 9 runs per page, and one page repeated to 1, 2, 5
and 10 MB.
"""
import statistics
import sys
import time

from bs4 import BeautifulSoup

PAGES = ["html/readability-ars-1.html", "html/readability-mercurial.html", "html/readability-lazy-image-1.html",
         "html/readability-qq.html", "html/wpull-videogame_top.htm",
         "html/wpull-webtv.net_tvfoutreach_cocountdownto666.html", "html/wpull-kcna.html"]


def text_of(html):
    soup = BeautifulSoup(html, "html.parser")
    for tag in soup(["script", "style"]):
        tag.decompose()
    return " ".join(soup.get_text(" ").split())


def median_ms(html, runs=9):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        text_of(html)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/testdata/real"
    for page in PAGES:
        html = open(f"{root}/{page}", "rb").read().decode("utf-8", "replace")
        ms = median_ms(html)
        print(f"{page:<60} {ms:9.2f} ms  {len(html) / 1e6 / (ms / 1000):7.1f} MB/s")
    one = open(f"{root}/{PAGES[0]}", "rb").read().decode("utf-8", "replace")
    for mb in (1, 2, 5, 10):
        html = one * (mb * 1024 * 1024 // len(one) + 1)
        ms = median_ms(html, 3)
        print(f"{PAGES[0]} to {mb} MB{'':<25} {ms:9.1f} ms  {len(html) / 1e6 / (ms / 1000):7.1f} MB/s")


if __name__ == "__main__":
    main()
