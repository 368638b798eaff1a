#!/usr/bin/env bash
# Fails when the source layout's one-way rules are broken:
# - every folder of src has a layer in the table below, and a file includes (either include form)
#   only from its own folder and from lower layers: the arrows run one way, so none loops back;
# - SQL text lives in src/backend and src/db only.
# Usage: check_layout.sh [repository root]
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

declare -A file_folder=()
while IFS= read -r -d '' file; do
  rel="${file#src/}"
  reldir="${rel%/*}"; [[ "$rel" == */* ]] || reldir=.
  place "$reldir"
  if [[ -z "$folder" ]]; then
    echo "$file: src/$reldir is in no layer of the order in scripts/check_layout.sh"
    status=1
  else
    file_folder[$file]=$folder
  fi
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)

# Every include of ours, "..." or <...>, with any spacing after the '#'.
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  [[ "$text" =~ $include_re ]] || continue
  path="${BASH_REMATCH[1]}"
  if [[ "$path" == *../* ]]; then
    echo "$file:$line:$text: an include climbs with ..; name it from src"
    status=1
    continue
  fi
  [[ "$path" == */* ]] || continue
  [[ -n "${rank[${path%%/*}]+x}" ]] || continue  # a library's header (<fmt/format.h>)
  from="${file_folder[$file]:-}"
  [[ -n "$from" ]] || continue  # reported above
  place "${path%/*}"
  to="${folder:-${path%%/*}}"
  [[ "$to" == "$from" ]] && continue
  if ((rank[$to] >= rank[$from])); then
    echo "$file:$line:$text: src/$from must not include src/$to (layers run one way: scripts/check_layout.sh)"
    status=1
  fi
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -exec grep -HnE "$include_re" {} + 2>/dev/null)

# A string literal that opens with or holds a statement: upper-case keywords as our SQL is written.
sql='"[^"]*\b(SELECT [^"]*FROM|INSERT (OR [A-Z]+ )?INTO|UPDATE [a-z_]+ SET|DELETE FROM|CREATE (UNIQUE )?(TABLE|INDEX|TRIGGER|VIEW)|ALTER TABLE|DROP (TABLE|INDEX)|PRAGMA [a-z_]+)\b'
# A SELECT whose FROM is in the next literal, known by its first column (a name, * or COUNT(...)).
split_select='"[^"]*\bSELECT (DISTINCT )?([a-z_]|\*|[A-Z]+\()'
# The same statements in any case, known by their shape so that prose ("select the file from the
# list", "failed to delete from disk") is not taken: a column list of names, a table and what may
# follow it; a statement alone in its literal; or a split SELECT's list of several columns.
name='[a-z_][a-z0-9_]*'
column="($name\\.)?($name|\\*)(\\([^\")]*\\))?( as $name)?"
any_case="\\b(select (distinct )?$column(, ?$column)* from $name(( $name)? (where|join|left|inner|cross|order by|group by|limit|union)\\b| ?;| ?\"| ?\\))"
any_case+="|insert (or $name )?into $name ?(\\(|values\\b|select\\b|default\\b)"
any_case+="|update $name set $name ?="
any_case+="|delete from $name( where\\b| returning\\b| ?;)"
any_case+="|create (unique )?(table|index|trigger|view) (if not exists )?$name ?(\\(| on\\b| as\\b| before\\b| after\\b| instead\\b)"
any_case+="|alter table $name (add|drop|rename)\\b"
any_case+="|drop (table|index|trigger|view) (if exists )?$name ?(;|\")"
any_case+="|pragma $name ?(=|\\(|;|\"))"
alone="\"[[:space:]]*(delete from $name|drop (table|index) $name|pragma $name)[[:space:]]*;?\""
split_any_case="\"[[:space:]]*select (distinct )?($column, ?$column|\\*|count\\(|$name\\.$name)"
outside=()
while IFS= read -r -d '' file; do
  case "$file" in src/backend/* | src/db/*) ;; *) outside+=("$file") ;; esac
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
if ((${#outside[@]})); then
  # One grep for all files: compiling the case-blind patterns costs more than reading the tree.
  hits=$({
    grep -HnE -e "$sql" -e "$split_select" "${outside[@]}" || true
    grep -HniE -e "\"[^\"]*$any_case" -e "$alone" -e "$split_any_case" "${outside[@]}" || true
  } | sort -t: -k1,1 -k2,2n -u)
  if [[ -n "$hits" ]]; then
    while IFS= read -r hit; do echo "$hit: SQL text belongs in src/backend or src/db"; done <<<"$hits"
    status=1
  fi
fi
exit $status
