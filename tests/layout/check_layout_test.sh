#!/usr/bin/env bash
# The layout check against small trees: each case writes one file and expects pass or fail.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layout.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | line written into it | expected exit status of the check
cases=(
  'src/backend/a.cpp|#include "engine/utils/python.h"|1'
  'src/backend/a.h|#include <engine/tools/tool_executor.h>|1'
  'src/db/a.cpp|  #  include "engine/system/process_request.h"|1'
  'src/backend/sub/a.cpp|#include "engine/x.h"|1'
  'src/backend/a.cpp|#include "backend/settings.h"|0'
  'src/backend/a.cpp|// engine/utils/python.h holds the search|0'
  'src/backend/a.cpp|#include "llm/model_client.h"|0'
  'src/server/a.cpp|#include "engine/system/process_request.h"|0'
  'src/engine/a.cpp|#include "engine/x.h"|0'
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  rm -rf "$work/src"
  mkdir -p "$work/$(dirname "$file")" "$work/src/db" "$work/src/backend"
  printf '%s\n' "$line" >"$work/$file"
  got=0
  bash "$check" "$work" >/dev/null || got=$?
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: $file with '$line': exit $got, expected $want"
    failed=1
  fi
done
exit $failed
