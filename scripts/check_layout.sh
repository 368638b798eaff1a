#!/usr/bin/env bash
# Fails when the source layout's one-way rules are broken:
# - every folder of src has a layer in the table below, and a file includes only from its own
#   folder and from lower layers: the arrows run one way, so none loops back. Includes are read as
#   the compiler reads them (its own dependency output, with the build's include path), so a macro,
#   a `./` path count, and a comment does not; every file the preprocessor opens is followed, of
#   whatever ending and at whatever depth, so a fragment pulled into a file is checked as that
#   file's own include line puts it;
# - SQL text lives in src/backend and src/db only, in whatever literal of whatever file it is
#   written: a raw string over several lines, adjacent literals the compiler joins, pieces joined
#   by `+` around names, or a format string with `{}` where the names go.
# It needs no build and no library's headers: what the preprocessor does not find, it names as
# written and does not follow; what it cannot read, it names. Usage: check_layout.sh [repo root]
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

# Every file of src but the READMEs, each of them run through the preprocessor, and what they open.
files=()
while IFS= read -r -d '' file; do files+=("$file"); done < <(find src -type f ! -name README.md -print0 2>/dev/null |
  sort -z)
sources=("${files[@]}")

declare -A file_folder=()
for file in "${files[@]}"; do
  rel="${file#src/}"
  reldir="${rel%/*}"; [[ "$rel" == */* ]] || reldir=.
  place "$reldir"
  if [[ ! -r "$file" ]]; then
    echo "$file: cannot be read"
    status=1
  fi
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

# Every include line of every file the preprocessor opened, one a line:
# "file<tab>line<tab>include<tab>path", the path as the preprocessor built it (without `./` steps)
# or, where it did not find the file, as written. The includer is the file that holds the line,
# at whatever depth of a tree it was opened; what was not found belongs to the file whose include
# names it. The line is that of the first include that names the file (`-` where none does, as
# through a macro). A file the preprocessor stops on, and that no other file opens, is
# "file<tab>-<tab>failed<tab>error"; one that cannot be read is "file<tab>-<tab>unreadable<tab>why".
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


texts = {}


def include_lines(name):
    if name not in texts:
        try:
            with open(name, encoding='utf-8', errors='replace') as source:
                texts[name] = [(number, text) for number, text in enumerate(source.read().splitlines(), 1)
                               if re.match(r'\s*#\s*include', text)]
        except OSError:
            texts[name] = []  # named with the files of src
    return texts[name]


def names(name, path):
    tail = path.rsplit('/', 1)[-1]
    return next((str(number) for number, text in include_lines(name) if tail in text), None)


edges, failed, opened = {}, {}, set()
for name in files:
    out = os.path.join(work, name.replace('/', '%'))
    try:
        if os.path.exists(out + '.failed'):
            with open(out + '.failed', encoding='utf-8', errors='replace') as stop:
                lines = stop.read().splitlines()
            failed[name] = next((x for x in lines if 'error' in x), lines[0] if lines else '')
            continue
        with open(out + '.deps', encoding='utf-8', errors='replace') as deps:
            listed = [tidy(x) for x in deps.read().replace('\\\n', ' ').split()[2:]]
        with open(out + '.tree', encoding='utf-8', errors='replace') as tree:
            tree_lines = tree.read().splitlines()
    except OSError as error:
        print(f'{name}\t-\tunreadable\t{error.strerror}')
        continue
    # The tree has a dot a level: a line's includer is the nearest line above it one level up.
    stack, seen = [name], [name]
    for entry in tree_lines:
        match = re.match(r'^(\.+) (.*)$', entry)
        if not match:
            continue
        depth, path = len(match.group(1)), tidy(match.group(2))
        del stack[depth:]
        includer = stack[-1]
        stack.append(path)
        seen.append(path)
        opened.add(path)
        edges.setdefault((includer, path), names(includer, path) or '-')
    # What was not found: the file among those opened whose include names it, else this one.
    for path in listed:
        if os.path.exists(path):
            continue
        includer = next((x for x in seen if x.startswith('src/') and names(x, path)), name)
        edges.setdefault((includer, path), names(includer, path) or '-')
# A file of another language (a Python shim) may well stop the preprocessor: it is no C++ file
# unless one includes it.
cxx = re.compile(r'\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|inl|ipp|tpp|def)$')
for name, error in failed.items():
    if name not in opened and cxx.search(name):
        print(f'{name}\t-\tfailed\t{error}')
for (includer, path), line in sorted(edges.items()):
    if includer.startswith('src/'):
        print(f'{includer}\t{line}\tinclude\t{path}')
PY
}

# Reports the include of `$3` by the file `$1` at line `$2`.
check_include() {
  local file="$1" path="$3" from to target where
  from="${file_folder[$file]:-}"
  [[ -n "$from" ]] || return 0  # reported above, or no file of src
  where="$file:"
  [[ "$2" == - ]] || where+="$2:"
  if [[ "$path" == ../* || "$path" == */../* ]]; then
    echo "$where includes $path: an include climbs with ..; name it from src"
    status=1
    return
  fi
  if [[ "$path" == /* ]]; then
    echo "$where includes $path: an include by an absolute path; name it from src"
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
    elif [[ "$kind" == unreadable ]]; then
      echo "$file: cannot be read: $path"
      status=1
    else
      check_include "$file" "$line" "$path"
    fi
  done < <(includes "${sources[@]}")
fi

# Every string literal of a file, one a line: "file:line:"text"", where the line is that of its
# first part, adjacent literals (joined by the compiler) are one, raw strings are read to their
# end, comments, character literals and include names are passed over, and white space is folded.
# Pieces joined by `+` are one text too, with `{}` where a name or call stands between them (or
# before or after them), as a format string's `{}`, `{0}` or `{name}` is read.
literals() {
  python3 - "$@" <<'PY'
import re
import sys

prefix = re.compile(r'(?:u8|u|U|L)?R?"')
hole = re.compile(r'\{[A-Za-z0-9_]*(:[^{}"]*)?\}')


def tokens(text):
    """Literal groups as ('L', text, line), other tokens as ('P', char) or ('I', word)."""
    out = []
    i, n, line = 0, len(text), 1
    parts, start, line_start = [], 0, True

    def flush():
        if parts:
            out.append(('L', ''.join(parts), start))
            parts.clear()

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
            begin = i
            while i < n and (text[i].isalnum() or text[i] == '_'):
                i += 1
            out.append(('I', text[begin:i]))
            continue
        out.append(('P', c))
        i += 1
    flush()
    return out


def is_plus(toks, k):
    # A `+` that joins: not `++` or `+=`.
    return (0 <= k < len(toks) and toks[k] == ('P', '+') and toks[k + 1:k + 2] not in ([('P', '+')], [('P', '=')])
            and toks[k - 1:k] != [('P', '+')])


def operand_end(toks, k):
    """From the token after a joining `+`: the index of the next literal joined on, or of the
    token that ends the expression."""
    depth = 0
    while k < len(toks):
        kind, value = toks[k][0], toks[k][1]
        if kind == 'L':
            return k
        if kind == 'P':
            if value in ';{}?':
                return k
            if value in '([':
                depth += 1
            elif value in ')]':
                depth -= 1
                if depth < 0:
                    return k
            elif value == ',' and depth == 0:
                return k
        k += 1
    return k


for name in sys.argv[1:]:
    try:
        with open(name, encoding='utf-8', errors='replace') as source:
            toks = tokens(source.read())
    except OSError:
        continue  # named with the files of src
    k = 0
    while k < len(toks):
        if toks[k][0] != 'L':
            k += 1
            continue
        text, line = toks[k][1], toks[k][2]
        if is_plus(toks, k - 1) or (toks[k - 1:k] == [('P', '(')] and is_plus(toks, k - 2)):
            text = '{}' + text
        k += 1
        while True:
            after = k
            while after < len(toks) and toks[after] == ('P', ')'):
                after += 1  # std::string("...") + name
            if not is_plus(toks, after):
                break
            end = operand_end(toks, after + 1)
            if end < len(toks) and toks[end][0] == 'L':
                text += ('{}' if end > after + 1 and toks[end - 1] in (('P', '+'), ('P', '(')) else '') + toks[end][1]
                k = end + 1
                continue
            text += '{}'
            k = end
            break
        joined = re.sub(r'\s+', ' ', hole.sub('{}', text).replace('"', "'"))
        print(f'{name}:{line}:"{joined}"')
PY
}

# A literal that opens with or holds a statement: upper-case keywords as our SQL is written.
sql='"[^"]*\b(SELECT [^"]*FROM|(INSERT (OR [A-Z]+ )?|REPLACE )INTO|UPDATE ([a-z_]+|\{\}) SET|DELETE FROM|CREATE (UNIQUE )?(TABLE|INDEX|TRIGGER|VIEW)|ALTER TABLE|DROP (TABLE|INDEX)|PRAGMA [a-z_]+)\b'
# A SELECT whose FROM is in another literal, known by its first column (a name, * or COUNT(...)).
split_select='"[^"]*\bSELECT (DISTINCT )?([a-z_]|\*|[A-Z]+\()'
# The same statements in any case, known by their shape so that prose ("select the file from the
# list", "failed to delete from disk") is not taken: a column list of names, a table and what may
# follow it; a statement alone in its literal; a split SELECT's list of several columns; or a
# statement whose table is a `{}` filled in later (prose names no table that way).
name='[a-z_][a-z0-9_]*'
hole='\{\}'
column="(($name\\.)?($name|\\*)(\\([^\")]*\\))?( as $name)?|$hole)"
any_case="\\b(select (distinct )?$column(, ?$column)* from ($name|$hole)(( $name)? (where|join|left|inner|cross|order by|group by|limit|union)\\b| ?;| ?\"| ?\\))"
any_case+="|(insert (or $name )?|replace )into $name ?(\\(|values\\b|select\\b|default\\b)"
any_case+="|update $name set $name ?="
any_case+="|delete from $name( where\\b| returning\\b| ?;)"
any_case+="|create (unique )?(table|index|trigger|view) (if not exists )?$name ?(\\(| on\\b| as\\b| before\\b| after\\b| instead\\b)"
any_case+="|alter table $name (add|drop|rename)\\b"
any_case+="|drop (table|index|trigger|view) (if exists )?$name ?(;|\")"
any_case+="|pragma $name ?(=|\\(|;|\")"
any_case+=")"
holed="\"[[:space:]]*(update $hole set\\b|delete from $hole|(insert (or $name )?|replace )into $hole|alter table $hole|pragma $hole"
holed+="|create (unique )?(table|index|trigger|view) (if not exists )?$hole|drop (table|index|trigger|view) (if exists )?$hole)"
alone="\"[[:space:]]*(delete from $name|drop (table|index) $name|pragma $name)[[:space:]]*;?\""
split_any_case="\"[[:space:]]*select (distinct )?($column, ?$column|\\*|count\\(|$name\\.$name)"
outside=()
for file in "${files[@]}"; do
  case "$file" in src/backend/* | src/db/*) ;; *) outside+=("$file") ;; esac
done
if ((${#outside[@]})); then
  literals "${outside[@]}" >"$work/literals"
  # One grep for all files: compiling the case-blind patterns costs more than reading the tree.
  hits=$({
    grep -E -e "$sql" -e "$split_select" "$work/literals" || true
    grep -iE -e "\"[^\"]*$any_case" -e "$alone" -e "$split_any_case" -e "$holed" "$work/literals" || true
  } | sort -t: -k1,1 -k2,2n -u)
  if [[ -n "$hits" ]]; then
    while IFS= read -r hit; do echo "$hit: SQL text belongs in src/backend or src/db"; done <<<"$hits"
    status=1
  fi
fi
exit $status
