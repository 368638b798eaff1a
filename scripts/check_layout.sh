#!/usr/bin/env bash
# Fails when the source layout's one-way rules are broken:
# - src/db and src/backend include nothing from src/engine (data access does not depend on the engine);
# - src/engine includes nothing from src/server or src/main (the engine knows no HTTP and no window);
# - SQL text lives in src/backend and src/db only.
# Usage: check_layout.sh [repository root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

status=0
cd "$root"

# Files under the given folders that include from one of the named top folders (both include
# forms, with any spacing after the '#').
forbid_includes() {
  local message="$1" targets="$2"
  shift 2
  while IFS= read -r -d '' file; do
    if hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($targets)/" "$file"); then
      while IFS= read -r hit; do echo "$file:$hit: $message"; done <<<"$hits"
      status=1
    fi
  done < <(find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
}

forbid_includes "src/db and src/backend must not include src/engine" 'engine' src/db src/backend
forbid_includes "src/engine must not include src/server or src/main" 'server|main' src/engine

# A string literal that opens with or holds a statement: upper-case keywords as our SQL is written.
sql='"[^"]*\b(SELECT [^"]*FROM|INSERT (OR [A-Z]+ )?INTO|UPDATE [a-z_]+ SET|DELETE FROM|CREATE (UNIQUE )?(TABLE|INDEX|TRIGGER|VIEW)|ALTER TABLE|DROP (TABLE|INDEX)|PRAGMA [a-z_]+)\b'
# A SELECT whose FROM is in the next literal, known by its first column (a name, * or COUNT(...)).
split_select='"[^"]*\bSELECT (DISTINCT )?([a-z_]|\*|[A-Z]+\()'
while IFS= read -r -d '' file; do
  case "$file" in src/backend/* | src/db/*) continue ;; esac
  if hits=$(grep -nE -e "$sql" -e "$split_select" "$file"); then
    while IFS= read -r hit; do echo "$file:$hit: SQL text belongs in src/backend or src/db"; done <<<"$hits"
    status=1
  fi
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
exit $status
