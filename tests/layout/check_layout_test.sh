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
  'src/engine/a.cpp|#include "server/api_args.h"|1'
  'src/engine/sub/a.h|# include <main/window.h>|1'
  'src/engine/a.cpp|#include "backend/settings.h"|0'
  'src/engine/a.cpp|// the server/api_args.h reader is not ours|0'
  'src/server/a.cpp|#include "main/window.h"|0'
  'src/engine/a.cpp|#include "main/app.h"|1'
  'src/engine/a.cpp|  "SELECT e.domain FROM execution_events e WHERE e.run_id = ?"|1'
  'src/server/a.cpp|db.exec("INSERT INTO settings (key, value) VALUES (?, ?)");|1'
  'src/engine/a.cpp|"INSERT OR REPLACE INTO t VALUES (1)"|1'
  'src/main/a.cpp|"UPDATE tools SET code = ?"|1'
  'src/engine/a.h|"DELETE FROM artifacts"|1'
  'src/state/a.cpp|"CREATE TABLE x (id INTEGER)"|1'
  'src/engine/a.cpp|"PRAGMA journal_mode = WAL"|1'
  'src/engine/a.cpp|"ALTER TABLE tools ADD COLUMN x TEXT"|1'
  'src/server/a.cpp|"DROP INDEX idx_x"|1'
  'src/engine/a.cpp|"CREATE UNIQUE INDEX i ON t (x)"|1'
  'src/llm/a.cpp|"CREATE TRIGGER t AFTER INSERT ON x BEGIN"|1'
  'src/engine/a.cpp|    "SELECT e.domain, e.step_text "|1'
  'src/main/a.cpp|"SELECT COUNT(*) "|1'
  'src/engine/a.cpp|"SELECT DISTINCT domain "|1'
  'src/backend/sub/a.cpp|"DELETE FROM artifacts"|0'
  'tests/backend/a_test.cpp|"SELECT id FROM agents"|0'
  'src/engine/a.cpp|"SELECT ONLY the file name"|0'
  'src/backend/a.cpp|"SELECT id FROM agents WHERE name = ?"|0'
  'src/db/a.cpp|"CREATE TABLE x (id INTEGER)"|0'
  'src/engine/a.cpp|"Select the best answer from the list"|0'
  'src/engine/a.cpp|"UPDATE: the memo is ready"|0'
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
