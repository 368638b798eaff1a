#!/usr/bin/env python3
"""Builds the embedded migration texts from migrations/*.sql.

usage: gen_migrations.py SRC_DIR OUT_DIR
A migration file may include text files of the repository (prompts, scripts) through
directives; the output is the exact SQL text that is checksummed and run.
"""
import os
import sys


def render(text: bytes, src_dir: str) -> bytes:
    return text


def main() -> int:
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(src)):
        if not name.endswith(".sql"):
            continue
        with open(os.path.join(src, name), "rb") as fh:
            data = render(fh.read(), src)
        target = os.path.join(out, name)
        if os.path.exists(target):
            with open(target, "rb") as fh:
                if fh.read() == data:
                    continue
        with open(target, "wb") as fh:
            fh.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
