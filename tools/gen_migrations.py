#!/usr/bin/env python3
"""Builds the embedded migration texts from migrations/*.sql.

usage: gen_migrations.py SRC_DIR OUT_DIR
       gen_migrations.py --fix SRC_DIR      (rewrite the line ends of the sources in place)

The output is the exact SQL text that is checksummed and run, so it must never change for a
migration that a database has already applied; beside each, NAME.sha384 holds that checksum (the
48 bytes of SHA-384), so that a start need not compute it. Rules:

- A source file is stored with the line ends its migration is checksummed with: CR LF, except
  the versions in LF_VERSIONS, which use LF alone. A file with other line ends fails the build
  (run with --fix), so the file in the tree is always the text (the start-up reconciliation reads
  migrations/202603271000_artifacts.sql from disk and must find the embedded bytes).
- Seeded texts (prompts, scripts) live as files under seed/ and are pulled in by directives that
  stand anywhere in a statement:
      {{text:seed/prompts/agents/chat_assistant.txt}}  ->  'the text'  (quotes doubled)
      {{hex:seed/scripts/desktop/paddle_ui_automation.py}}  ->  X'...'  (UTF-8 bytes)
  A text takes the line ends of its migration; a hex blob always holds LF line ends. Paths are
  relative to the repository root and may not leave it. A text file holds lines: the line break
  that ends its last line is not part of the text (so a prompt file can end like any text file);
  every other byte is kept. A hex blob holds the file's bytes whole.
"""
import hashlib
import os
import re
import sys

LF_VERSIONS = {"202603221200", "202603221400", "202603221700", "202603271100"}
DIRECTIVE = re.compile(rb"\{\{(text|hex):([^}\s]+)\}\}")


class RenderError(Exception):
    pass


def to_lf(data: bytes) -> bytes:
    return data.replace(b"\r\n", b"\n")


def with_line_ends(data: bytes, crlf: bool) -> bytes:
    lf = to_lf(data)
    return lf.replace(b"\n", b"\r\n") if crlf else lf


def wants_crlf(name: str) -> bool:
    return name.split("_", 1)[0] not in LF_VERSIONS


def read_included(root: str, rel: bytes) -> bytes:
    rel_path = rel.decode("utf-8")
    full = os.path.realpath(os.path.join(root, rel_path))
    if os.path.isabs(rel_path) or not full.startswith(os.path.realpath(root) + os.sep):
        raise RenderError(f"included path leaves the repository: {rel_path}")
    try:
        with open(full, "rb") as fh:
            data = fh.read()
    except OSError as e:
        raise RenderError(f"cannot read included file {rel_path}: {e.strerror}") from e
    if data.startswith(b"\xef\xbb\xbf"):
        raise RenderError(f"included file starts with a byte-order mark: {rel_path}")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise RenderError(f"included file is not UTF-8: {rel_path}") from e
    if b"\r" in to_lf(data):
        raise RenderError(f"included file has a bare carriage return: {rel_path}")
    return data


def sql_text_literal(data: bytes, crlf: bool) -> bytes:
    return b"'" + with_line_ends(data, crlf).replace(b"'", b"''") + b"'"


def sql_hex_literal(data: bytes) -> bytes:
    return b"X'" + to_lf(data).hex().upper().encode("ascii") + b"'"


def check_line_ends(name: str, text: bytes) -> None:
    if text.startswith(b"\xef\xbb\xbf"):
        raise RenderError(f"{name}: starts with a byte-order mark")
    if text != with_line_ends(text, wants_crlf(name)):
        style = "CR LF" if wants_crlf(name) else "LF"
        raise RenderError(f"{name}: line ends must be {style} (run tools/gen_migrations.py --fix migrations)")


def render(name: str, text: bytes, root: str) -> bytes:
    check_line_ends(name, text)
    crlf = wants_crlf(name)

    def expand(match: re.Match) -> bytes:
        kind, rel = match.group(1), match.group(2)
        data = read_included(root, rel)
        if kind == b"hex":
            return sql_hex_literal(data)
        return sql_text_literal(data[:-1] if data.endswith(b"\n") else data, crlf)

    return DIRECTIVE.sub(expand, text)


def migration_names(src: str):
    return sorted(n for n in os.listdir(src) if n.endswith(".sql"))


def fix(src: str) -> int:
    for name in migration_names(src):
        path = os.path.join(src, name)
        with open(path, "rb") as fh:
            data = fh.read()
        fixed = with_line_ends(data, wants_crlf(name))
        if fixed != data:
            with open(path, "wb") as fh:
                fh.write(fixed)
            print(f"fixed line ends: {name}")
    return 0


def write_if_changed(target: str, data: bytes) -> None:
    if os.path.exists(target):
        with open(target, "rb") as fh:
            if fh.read() == data:
                return
    with open(target, "wb") as fh:
        fh.write(data)


def main(argv) -> int:
    if len(argv) == 3 and argv[1] == "--fix":
        return fix(argv[2])
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    src, out = argv[1], argv[2]
    root = os.path.dirname(os.path.realpath(src))
    os.makedirs(out, exist_ok=True)
    try:
        for name in migration_names(src):
            with open(os.path.join(src, name), "rb") as fh:
                data = render(name, fh.read(), root)
            write_if_changed(os.path.join(out, name), data)
            write_if_changed(os.path.join(out, name + ".sha384"), hashlib.sha384(data).digest())
    except RenderError as e:
        print(f"gen_migrations: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
