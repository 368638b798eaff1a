#!/usr/bin/env python3
"""Writes the string literals of the given test files as seed inputs, one file each.

Adjacent literals (R"(..)" R"(..)" across lines) join into one seed, as the compiler joins them.
Usage: seeds.py OUT_DIR TEST_FILE...
"""
import ast
import hashlib
import os
import re
import sys

LITERAL = re.compile(r'R"\((.*?)\)"|"((?:[^"\\\n]|\\.)*)"', re.S)


def literals(text):
    seeds, current, last_end = [], None, -1
    for m in LITERAL.finditer(text):
        value = m.group(1) if m.group(1) is not None else decode(m.group(2))
        if value is None:
            continue
        if current is not None and text[last_end:m.start()].strip() == "":
            current += value
        else:
            if current:
                seeds.append(current)
            current = value
        last_end = m.end()
    if current:
        seeds.append(current)
    return seeds


def decode(body):
    try:
        return ast.literal_eval('"' + body + '"')
    except (ValueError, SyntaxError):
        return None


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    count = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8", errors="replace") as f:
            for seed in literals(f.read()):
                data = seed.encode("utf-8", "surrogatepass")
                if len(data) < 2:
                    continue
                name = hashlib.sha1(data).hexdigest()
                with open(os.path.join(out, name), "wb") as f_out:
                    f_out.write(data)
                count += 1
    print(f"{count} seeds in {out}")


if __name__ == "__main__":
    main()
