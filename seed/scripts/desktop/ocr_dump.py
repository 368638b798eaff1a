#!/usr/bin/env python3
"""Prints every OCR word of hocr_dump.hocr with its box.

usage: ocr_dump.py     (one line "'text' : x1,y1 x2,y2" per word)
"""
import re
import sys
import xml.etree.ElementTree as ET

HOCR_FILE = "hocr_dump.hocr"


def main():
    try:
        for el in ET.parse(HOCR_FILE).iter():
            if "ocrx_word" not in (el.get("class") or ""):
                continue
            text = "".join(el.itertext()).strip()
            box = re.search(r"bbox\s+(-?\d+)\s+(-?\d+)\s+(-?\d+)\s+(-?\d+)", el.get("title") or "")
            if text and box:
                x1, y1, x2, y2 = box.groups()
                print(f"'{text}' : {x1},{y1} {x2},{y2}")
    except Exception as e:
        print(f"Error: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
