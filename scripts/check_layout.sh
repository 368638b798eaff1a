#!/usr/bin/env bash
# Fails when a file in src/db or src/backend includes anything from src/engine: data access must
# not depend on the engine. Usage: check_layout.sh [repository root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# Files that still run the engine from backend, until they move to it.
allowed=(
  src/backend/workflow_runner.cpp
  src/backend/workflow_runner.h
  src/backend/tool_test_run.cpp
  src/backend/tool_test_run.h
)

status=0
cd "$root"
while IFS= read -r -d '' file; do
  for a in "${allowed[@]}"; do [[ "$file" == "$a" ]] && continue 2; done
  # Both include forms, with any spacing after the '#'.
  if hits=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]engine/' "$file"); then
    while IFS= read -r hit; do echo "$file:$hit: src/db and src/backend must not include src/engine"; done <<<"$hits"
    status=1
  fi
done < <(find src/db src/backend -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
exit $status
