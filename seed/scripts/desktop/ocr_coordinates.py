#!/usr/bin/env python3
"""Prints the centre of every OCR word in hocr_results.hocr that contains a word.

usage: ocr_coordinates.py WORD     (one line "X Y" per match, in document order)
"""
import re
import sys
import xml.etree.ElementTree as ET

HOCR_FILE = "hocr_results.hocr"


def words(path):
    """(text, (x1, y1, x2, y2)) of every ocrx_word element that has a box."""
    for el in ET.parse(path).iter():
        if "ocrx_word" not in (el.get("class") or ""):
            continue
        box = re.search(r"bbox\s+(-?\d+)\s+(-?\d+)\s+(-?\d+)\s+(-?\d+)", el.get("title") or "")
        if box:
            yield "".join(el.itertext()), tuple(int(v) for v in box.groups())


def main(argv):
    if not argv:
        print("Usage: script.py <word>")
        return 1
    wanted = argv[0].lower()
    try:
        for text, (x1, y1, x2, y2) in words(HOCR_FILE):
            if wanted in text.lower():
                print(f"{(x1 + x2) // 2} {(y1 + y2) // 2}")
    except (ET.ParseError, OSError) as e:
        print(f"Error parsing HOCR: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
