#!/usr/bin/env bash
# Fails when the source layout's one-way rules are broken:
# - every folder of src has a layer in the table below, and a file includes only from its own
#   folder and from lower layers: the arrows run one way, so none loops back. Includes are read as
#   the compiler reads them (its own dependency output, with the build's include path), so a macro,
#   a `./` path and a header of any ending count, and a comment does not;
# - SQL text lives in src/backend and src/db only, in whatever literal it is written: a raw string
#   over several lines, or adjacent literals the compiler joins.
# It needs no build and no library's headers: what the preprocessor does not find, it names as
# written and does not follow. Usage: check_layout.sh [repository root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# The layers, bottom first; the top README's "Layout" section says the same. Folders on one line
# know nothing of each other. A folder that names sub-folders here holds only its own files; the
# others hold their sub-folders too (src/platform/desktop is platform).
layers=(
  "support"
  "platform db llm"
  "records"
  "backend"
  "engine"
  "engine/utils"
  "engine/tools"
  "engine/orchestrator"
  "engine/system"
  "engine/workflows"
  "state"
  "server shell"
  "main"
)

status=0
cd "$root"

declare -A rank=() split=()
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do
    rank[$folder]=$i
    [[ "$folder" == */* ]] && split[${folder%/*}]=1
  done
done

# Sets `folder` to the folder of the table that holds the directory `$1` (relative to src), or to
# nothing when no layer holds it.
place() {
  local dir="$1"
  folder=
  while [[ -n "$dir" && "$dir" != . ]]; do
    if [[ -n "${rank[$dir]+x}" ]]; then
      # A split folder holds only its own files; a sub-folder the table does not name is unplaced.
      [[ -n "${split[$dir]+x}" && "$dir" != "$1" ]] || folder="$dir"
      return
    fi
    [[ "$dir" == */* ]] && dir="${dir%/*}" || dir=.
  done
}

# Every C and C++ file of src, headers and included fragments too.
sources=()
while IFS= read -r -d '' file; do sources+=("$file"); done < <(find src -type f \( -name '*.cpp' \
  -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inc' \
  -o -name '*.ipp' -o -name '*.tpp' \) -print0 2>/dev/null | sort -z)

declare -A file_folder=()
for file in "${sources[@]}"; do
  rel="${file#src/}"
  reldir="${rel%/*}"; [[ "$rel" == */* ]] || reldir=.
  place "$reldir"
  if [[ -z "$folder" ]]; then
    echo "$file: src/$reldir is in no layer of the order in scripts/check_layout.sh"
    status=1
  else
    file_folder[$file]=$folder
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each file alone through the preprocessor, in parallel, with the build's include path of our own
# headers (src; the generated ones, named without a folder, belong to no layer): its dependency
# list (-M -MG: a header it does not find is listed as written and not followed) and the tree of
# the headers it found (-H, a dot a level). Without the standard and library headers (-nostdinc)
# this takes a second or two.
if ((${#sources[@]})); then
  # shellcheck disable=SC2016 # the script is the child's own
  printf '%s\0' "${sources[@]}" | xargs -0 -r -n 16 -P "$(nproc)" bash -c '
    for file; do
      out="$0/${file//\//%}"
      g++ -x c++ -std=c++20 -w -nostdinc -nostdinc++ -Isrc -M -MG -MT - -H "$file" \
        >"$out.deps" 2>"$out.tree" || cp "$out.tree" "$out.failed"
    done' "$work"
fi

# What each file includes itself, one a line: "file<tab>line<tab>include<tab>path", the path as
# the preprocessor built it (without `./` steps) or, where it did not find the file, as written.
# That is the first level of the file's tree, and what it did not find that no header it found
# reaches. The line is that of the first include that names the file (`-` where none does, as
# through a macro); a file the preprocessor stops on is "file<tab>-<tab>failed<tab>error".
includes() {
  python3 - "$work" "$@" <<'PY'
import os
import re
import sys

work, files = sys.argv[1], sys.argv[2:]


def tidy(path):
    while path.startswith('./'):
        path = path[2:]
    while '/./' in path:
        path = path.replace('/./', '/')
    return path


reach, found = {}, {}
for name in files:
    out = os.path.join(work, name.replace('/', '%'))
    if os.path.exists(out + '.failed'):
        with open(out + '.failed', encoding='utf-8', errors='replace') as failed:
            lines = failed.read().splitlines()
        error = next((x for x in lines if 'error' in x), lines[0] if lines else '')
        print(f'{name}\t-\tfailed\t{error}')
        continue
    with open(out + '.deps', encoding='utf-8', errors='replace') as deps:
        words = deps.read().replace('\\\n', ' ').split()
    reach[name] = [tidy(x) for x in words[2:]]
    with open(out + '.tree', encoding='utf-8', errors='replace') as tree:
        found[name] = [x[2:] for x in tree.read().splitlines() if x.startswith('. ')]
for name in reach:
    below = set()
    for header in reach[name]:
        below.update(reach.get(header, []))
    direct = found[name] + [x for x in reach[name] if not os.path.exists(x) and x not in below]
    with open(name, encoding='utf-8', errors='replace') as source:
        lines = [(number, text) for number, text in enumerate(source.read().splitlines(), 1)
                 if re.match(r'\s*#\s*include', text)]
    for path in direct:
        tail = path.rsplit('/', 1)[-1]
        line = next((str(number) for number, text in lines if tail in text), '-')
        print(f'{name}\t{line}\tinclude\t{tidy(path)}')
PY
}

# Reports the include of `$3` by the file `$1` at line `$2`.
check_include() {
  local file="$1" path="$3" from to target where
  from="${file_folder[$file]:-}"
  [[ -n "$from" ]] || return 0  # reported above
  where="$file:"
  [[ "$2" == - ]] || where+="$2:"
  if [[ "$path" == ../* || "$path" == */../* ]]; then
    echo "$where includes $path: an include climbs with ..; name it from src"
    status=1
    return
  fi
  target="${path#src/}"
  [[ "$target" == */* ]] || return 0  # beside the file, or a library's header (<string>)
  [[ -n "${rank[${target%%/*}]+x}" ]] || return 0  # a library's header (<fmt/format.h>)
  place "${target%/*}"
  to="${folder:-${target%%/*}}"
  [[ "$to" == "$from" ]] && return
  if ((rank[$to] >= rank[$from])); then
    echo "$where includes $target: src/$from must not include src/$to (layers run one way: scripts/check_layout.sh)"
    status=1
  fi
}

if ((${#sources[@]})); then
  while IFS=$'\t' read -r file line kind path; do
    if [[ "$kind" == failed ]]; then
      echo "$file: the preprocessor stopped: $path"
      status=1
    else
      check_include "$file" "$line" "$path"
    fi
  done < <(includes "${sources[@]}")
fi

# Every string literal of a file, one a line: "file:line:"text"", where the line is that of its
# first part, adjacent literals (joined by the compiler) are one, raw strings are read to their
# end, comments, character literals and include names are passed over, and white space is folded.
literals() {
  python3 - "$@" <<'PY'
import re
import sys

prefix = re.compile(r'(?:u8|u|U|L)?R?"')
for name in sys.argv[1:]:
    with open(name, encoding='utf-8', errors='replace') as source:
        text = source.read()
    i, n, line = 0, len(text), 1
    parts, start, line_start = [], 0, True

    def flush():
        global parts
        if parts:
            joined = re.sub(r'\s+', ' ', ''.join(parts).replace('"', "'"))
            print(f'{name}:{start}:"{joined}"')
            parts = []

    while i < n:
        c = text[i]
        if c == '\n':
            line, line_start, i = line + 1, True, i + 1
            continue
        if c in ' \t\r\f\v':
            i += 1
            continue
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 2 if text.startswith('\\\n', i) else 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            line += text.count('\n', i, end)
            i = end
            continue
        if line_start and c == '#' and re.match(r'#\s*include\b', text[i:]):
            while i < n and text[i] != '\n':
                i += 1
            continue
        line_start = False
        match = prefix.match(text, i)
        if match and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            if not parts:
                start = line
            i = match.end()
            if match.group().endswith('R"'):
                open_end = text.find('(', i)
                delim = ')' + text[i:open_end] + '"'
                end = text.find(delim, open_end)
                end = n if end < 0 else end
                parts.append(text[open_end + 1:end])
                line += text.count('\n', i, end)
                i = end + len(delim)
            else:
                begin = i
                while i < n and text[i] not in '"\n':
                    i += 2 if text[i] == '\\' else 1
                parts.append(re.sub(r'\\[ntrv]', ' ', text[begin:i]))
                i += 1
            continue
        flush()
        if c == "'":
            # A character literal; after a digit of a number, a digit separator.
            if i and (text[i - 1].isalnum() or text[i - 1] == '_') and not re.search(
                    r'(^|[^\w])(u8|u|U|L)$', text[max(0, i - 3):i]):
                i += 1
                continue
            i += 1
            while i < n and text[i] not in "'\n":
                i += 2 if text[i] == '\\' else 1
            i += 1
            continue
        if c.isalnum() or c == '_':
            while i < n and (text[i].isalnum() or text[i] == '_'):
                i += 1
            continue
        i += 1
    flush()
PY
}

# A literal that opens with or holds a statement: upper-case keywords as our SQL is written.
sql='"[^"]*\b(SELECT [^"]*FROM|(INSERT (OR [A-Z]+ )?|REPLACE )INTO|UPDATE [a-z_]+ SET|DELETE FROM|CREATE (UNIQUE )?(TABLE|INDEX|TRIGGER|VIEW)|ALTER TABLE|DROP (TABLE|INDEX)|PRAGMA [a-z_]+)\b'
# A SELECT whose FROM is in another literal, known by its first column (a name, * or COUNT(...)).
split_select='"[^"]*\bSELECT (DISTINCT )?([a-z_]|\*|[A-Z]+\()'
# The same statements in any case, known by their shape so that prose ("select the file from the
# list", "failed to delete from disk") is not taken: a column list of names, a table and what may
# follow it; a statement alone in its literal; or a split SELECT's list of several columns.
name='[a-z_][a-z0-9_]*'
column="($name\\.)?($name|\\*)(\\([^\")]*\\))?( as $name)?"
any_case="\\b(select (distinct )?$column(, ?$column)* from $name(( $name)? (where|join|left|inner|cross|order by|group by|limit|union)\\b| ?;| ?\"| ?\\))"
any_case+="|(insert (or $name )?|replace )into $name ?(\\(|values\\b|select\\b|default\\b)"
any_case+="|update $name set $name ?="
any_case+="|delete from $name( where\\b| returning\\b| ?;)"
any_case+="|create (unique )?(table|index|trigger|view) (if not exists )?$name ?(\\(| on\\b| as\\b| before\\b| after\\b| instead\\b)"
any_case+="|alter table $name (add|drop|rename)\\b"
any_case+="|drop (table|index|trigger|view) (if exists )?$name ?(;|\")"
any_case+="|pragma $name ?(=|\\(|;|\"))"
alone="\"[[:space:]]*(delete from $name|drop (table|index) $name|pragma $name)[[:space:]]*;?\""
split_any_case="\"[[:space:]]*select (distinct )?($column, ?$column|\\*|count\\(|$name\\.$name)"
outside=()
for file in "${sources[@]}"; do
  case "$file" in src/backend/* | src/db/*) ;; *) outside+=("$file") ;; esac
done
if ((${#outside[@]})); then
  literals "${outside[@]}" >"$work/literals"
  # One grep for all files: compiling the case-blind patterns costs more than reading the tree.
  hits=$({
    grep -E -e "$sql" -e "$split_select" "$work/literals" || true
    grep -iE -e "\"[^\"]*$any_case" -e "$alone" -e "$split_any_case" "$work/literals" || true
  } | sort -t: -k1,1 -k2,2n -u)
  if [[ -n "$hits" ]]; then
    while IFS= read -r hit; do echo "$hit: SQL text belongs in src/backend or src/db"; done <<<"$hits"
    status=1
  fi
fi
exit $status
