#!/usr/bin/env bash
# The layout check against small trees: each case writes one file (`\n` in its text starts a new
# line, `@TREE@` is the tree's own folder), maybe more that it includes, beside a few real
# headers, and expects a pass or the one complaint that names the last file written. The
# repository's own tree must pass as well.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/scripts/check_layout.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

up='must not include'
sql='SQL text belongs'
unplaced='in no layer'
climb='climbs with'
absolute='absolute path'
# file | line written into it | what the check says of the last file (empty: nothing, and it
# passes) [| another file | its text]...
cases=(
  # includes that run back up, one per pair of layers a review found missed, and the old loops
  "src/records/a.h|#include \"engine/orchestrator/run_state.h\"|$up src/engine"
  "src/backend/a.cpp|#include \"server/api_args.h\"|$up src/server"
  "src/db/a.cpp|#include \"backend/settings.h\"|$up src/backend"
  "src/support/a.cpp|#include <backend/query.h>|$up src/backend"
  "src/llm/a.cpp|#include \"engine/utils/python.h\"|$up src/engine/utils"
  "src/backend/a.h|#include <engine/tools/tool_executor.h>|$up src/engine/tools"
  "src/db/a.cpp|  #  include \"engine/system/process_request.h\"|$up src/engine/system"
  "src/backend/sub/a.cpp|#include \"engine/x.h\"|$up src/engine"
  "src/engine/a.cpp|#include \"server/api_args.h\"|$up src/server"
  "src/engine/tools/a.h|# include <main/window.h>|$up src/main"
  "src/engine/system/a.h|#include \"state/startup.h\"|$up src/state"
  "src/engine/orchestrator/a.cpp|#include \"engine/system/context_markers.h\"|$up src/engine/system"
  "src/engine/orchestrator/dispatcher/a.cpp|#include \"engine/workflows/workflow_runner.h\"|$up src/engine/workflows"
  "src/engine/utils/a.cpp|#include \"engine/tools/tool_executor.h\"|$up src/engine/tools"
  "src/engine/engine_handle.h|#include \"engine/utils/python.h\"|$up src/engine/utils"
  "src/state/a.cpp|#include \"shell/cli_shell.h\"|$up src/shell"
  "src/server/a.cpp|#include \"main/window.h\"|$up src/main"
  # folders on one line know nothing of each other
  "src/platform/a.cpp|#include \"db/sqlite.h\"|$up src/db"
  "src/llm/a.cpp|#include \"platform/process_runner.h\"|$up src/platform"
  "src/server/a.cpp|#include \"shell/cli_shell.h\"|$up src/shell"
  "src/shell/a.cpp|#include \"server/app_server.h\"|$up src/server"
  # a folder the order does not name, and a path that climbs past the order
  "src/extra/a.cpp|#include \"support/log.h\"|$unplaced"
  "src/engine/planning/a.cpp|#include \"support/log.h\"|$unplaced"
  "src/a.cpp|#include \"support/log.h\"|$unplaced"
  "src/records/a.cpp|#include \"../engine/x.h\"|$climb"
  "src/engine/tools/a.cpp|#include \"engine/tools/../../server/x.h\"|$climb"
  # arrows down, within a folder, and what is no include
  "src/main/a.cpp|#include \"server/app_server.h\"|"
  "src/records/a.h|#include \"db/sqlite.h\"|"
  "src/main/a.cpp|#include \"shell/cli_shell.h\"|"
  "src/shell/a.cpp|#include \"state/startup.h\"|"
  "src/state/a.cpp|#include \"engine/utils/tool_runtime.h\"|"
  "src/engine/workflows/a.cpp|#include \"engine/system/process_request.h\"|"
  "src/engine/system/a.cpp|#include \"engine/orchestrator/orchestrator.h\"|"
  "src/engine/orchestrator/dispatcher/a.h|#include \"engine/orchestrator/run_state.h\"|"
  "src/engine/orchestrator/a.h|#include \"engine/orchestrator/dispatcher/dispatcher.h\"|"
  "src/engine/utils/a.h|#include \"engine/engine_handle.h\"|"
  "src/engine/tools/os_tool/a.cpp|#include \"platform/process_runner.h\"|"
  "src/platform/desktop/a.cpp|#include \"platform/process_runner.h\"|"
  "src/backend/a.cpp|#include \"llm/model_client.h\"|"
  "src/backend/a.cpp|#include <fmt/format.h>|"
  "src/platform/a.cpp|#include <sys/wait.h>|"
  "src/engine/a.cpp|#include \"engine_handle.h\"|"
  "src/backend/a.cpp|// engine/utils/python.h holds the search|"
  "src/engine/a.cpp|// the server/api_args.h reader is not ours|"
  "src/records/a.h|// #include \"engine/x.h\"|"
  "src/records/a.cpp|/*\n#include \"engine/x.h\"\n*/|"
  "src/db/a.cpp|#if 0\n#include \"server/x.h\"\n#endif|"
  # includes as the compiler reads them: from src by a ./ path, through a macro, in any header
  "src/records/a.h|#include \"./engine/x.h\"|$up src/engine"
  "src/backend/a.cpp|#include \"./server/api_args.h\"|$up src/server"
  "src/backend/a.cpp|#define HEADER \"engine/x.h\"\n#include HEADER|$up src/engine"
  "src/db/a.cpp|#define HEADER(name) <server/name.h>\n#include HEADER(x)|$up src/server"
  "src/records/a.hpp|#include \"engine/x.h\"|$up src/engine"
  "src/backend/a.inc|#include \"server/x.h\"|$up src/server"
  "src/support/a.cpp|#include \"support/x.inc\"|"
  # fragments of any ending, at any depth, and the file that pulls them in decides what they read
  "src/backend/a.cpp|#include \"backend/a.inl\"|$up src/server|src/backend/a.inl|#include \"server/x.h\""
  "src/backend/a.cpp|#include \"a.def\"|$up src/engine|src/backend/a.def|#include <engine/x.h>"
  "src/records/a.hxx|#include \"engine/x.h\"|$up src/engine"
  "src/db/a.cpp|#include \"db/a.h\"|$up src/server|src/db/a.h|#include \"db/b.ipp\"|src/db/b.ipp|#include \"server/x.h\""
  "src/backend/a.cpp|#define HEADER \"server/x.h\"\n#include \"backend/a.h\"|$up src/server|src/backend/a.h|#include HEADER"
  "src/server/a.cpp|#include \"server/a.inl\"|$up src/main|src/server/a.inl|#include \"main/window.h\""
  "src/server/a.cpp|#include \"server/a.inl\"||src/server/a.inl|#include \"support/x.inc\""
  # an absolute path, found or not, is named instead of stopping the check
  "src/records/a.h|#include \"@TREE@/src/engine/x.h\"|$absolute"
  "src/records/a.h|#include \"/nowhere/x.h\"|$absolute"
  # SQL as we write it
  "src/engine/a.cpp|  \"SELECT e.domain FROM execution_events e WHERE e.run_id = ?\"|$sql"
  "src/server/a.cpp|db.exec(\"INSERT INTO settings (key, value) VALUES (?, ?)\");|$sql"
  "src/engine/a.cpp|\"INSERT OR REPLACE INTO t VALUES (1)\"|$sql"
  "src/main/a.cpp|\"UPDATE tools SET code = ?\"|$sql"
  "src/engine/a.h|\"DELETE FROM artifacts\"|$sql"
  "src/state/a.cpp|\"CREATE TABLE x (id INTEGER)\"|$sql"
  "src/engine/a.cpp|\"PRAGMA journal_mode = WAL\"|$sql"
  "src/engine/a.cpp|\"ALTER TABLE tools ADD COLUMN x TEXT\"|$sql"
  "src/server/a.cpp|\"DROP INDEX idx_x\"|$sql"
  "src/engine/a.cpp|\"CREATE UNIQUE INDEX i ON t (x)\"|$sql"
  "src/llm/a.cpp|\"CREATE TRIGGER t AFTER INSERT ON x BEGIN\"|$sql"
  "src/engine/a.cpp|    \"SELECT e.domain, e.step_text \"|$sql"
  "src/main/a.cpp|\"SELECT COUNT(*) \"|$sql"
  "src/engine/a.cpp|\"SELECT DISTINCT domain \"|$sql"
  # the same in lower case
  "src/engine/a.cpp|\"select id from agents where name = ?\"|$sql"
  "src/server/a.cpp|\"select e.domain, count(*) as n from execution_events e where e.run_id = ?\"|$sql"
  "src/engine/a.cpp|\"select * from tools\"|$sql"
  "src/server/a.cpp|\"insert into settings (key, value) values (?, ?)\"|$sql"
  "src/engine/a.cpp|\"insert or replace into t values (1)\"|$sql"
  "src/main/a.cpp|\"update tools set code = ? where id = ?\"|$sql"
  "src/engine/a.h|\"delete from artifacts where id = ?\"|$sql"
  "src/engine/a.h|\"delete from artifacts\"|$sql"
  "src/state/a.cpp|\"create table if not exists x (id integer)\"|$sql"
  "src/engine/a.cpp|\"create index idx_x on t (x)\"|$sql"
  "src/engine/a.cpp|\"alter table tools add column x text\"|$sql"
  "src/server/a.cpp|\"drop table if exists x;\"|$sql"
  "src/engine/a.cpp|\"pragma journal_mode = wal\"|$sql"
  "src/engine/a.cpp|\"Pragma foreign_keys\"|$sql"
  "src/engine/a.cpp|    \"select e.domain, e.step_text \"|$sql"
  "src/main/a.cpp|\"select count(*) \"|$sql"
  # SQL over several lines of a raw string, split over literals the compiler joins, REPLACE
  "src/engine/a.cpp|auto q = R\"sql(\n  SELECT id\n  FROM agents\n)sql\";|$sql"
  "src/server/a.cpp|auto q = R\"(select id\nfrom agents where name = ?)\";|$sql"
  "src/engine/a.cpp|db.exec(\"UPDATE tools \"\n        \"SET code = ?\");|$sql"
  "src/main/a.cpp|\"delete from \" /* the table */ \"artifacts where id = ?\"|$sql"
  "src/engine/a.cpp|\"REPLACE INTO settings (key, value) VALUES (?, ?)\"|$sql"
  "src/state/a.cpp|\"replace into settings values (?, ?)\"|$sql"
  "src/engine/a.hpp|\"DELETE FROM artifacts\"|$sql"
  "src/engine/a.inc|\"delete from artifacts where id = ?\"|$sql"
  # in a file of any ending
  "src/engine/a.inl|\"DELETE FROM artifacts\"|$sql"
  "src/engine/a.def|X(\"select id from agents where name = ?\")|$sql"
  "src/engine/a.hxx|\"UPDATE tools SET code = ?\"|$sql"
  "src/engine/utils/shim.py|q = \"delete from artifacts where id = ?\"|$sql"
  # built by joining pieces around names, or by a format string
  "src/engine/a.cpp|db.exec(\"UPDATE \" + t + \" SET\");|$sql"
  "src/engine/a.cpp|\"update \" + table + \" set\"|$sql"
  "src/server/a.cpp|\"update \" + rows.name() + \" set x = ?\"|$sql"
  "src/engine/a.cpp|auto q = \"delete from \" + name;|$sql"
  "src/engine/a.cpp|auto q = std::string(\"insert into \") + t + \" values (?)\";|$sql"
  "src/engine/a.cpp|auto q = prefix + \" from agents where id = ?\" + x;|"
  "src/engine/a.cpp|fmt::format(\"select {} from {}\", c, t)|$sql"
  "src/engine/a.cpp|fmt::format(\"SELECT {0} FROM {1}\", c, t)|$sql"
  "src/server/a.cpp|fmt::format(\"drop table if exists {}\", t)|$sql"
  "src/main/a.cpp|fmt::format(\"pragma {} = 1\", p)|$sql"
  # SQL where it belongs, and prose that only looks like it
  "src/backend/sub/a.cpp|\"DELETE FROM artifacts\"|"
  "src/backend/a.cpp|\"select id from agents where name = ?\"|"
  "src/db/a.cpp|\"CREATE TABLE x (id INTEGER)\"|"
  "tests/backend/a_test.cpp|\"SELECT id FROM agents\"|"
  "src/engine/a.cpp|\"SELECT ONLY the file name\"|"
  "src/engine/a.cpp|\"Select the best answer from the list\"|"
  "src/engine/a.cpp|\"Select text from the page\"|"
  "src/engine/a.cpp|\"UPDATE: the memo is ready\"|"
  "src/engine/a.cpp|\"Narrow the action or update the allowlist in Computer Control.\"|"
  "src/engine/a.cpp|\"Failed to delete from disk\"|"
  "src/engine/a.cpp|{\"select checkbox\", \"toggle checkbox\", \"select \"}|"
  "src/engine/a.cpp|\"Create a simple smoke test chart.\"|"
  "src/engine/a.cpp|\"insert into the list below\"|"
  "src/engine/a.cpp|\"drop table rows that are empty\"|"
  "src/engine/a.cpp|\"Replace into the list\"|"
  "src/engine/a.cpp|// SELECT id FROM agents\n/* DELETE FROM artifacts */|"
  "src/engine/a.cpp|int n = 1'000; // \"UPDATE: done\"|"
  "src/engine/a.cpp|fmt::format(\"Select {} from the list\", n)|"
  "src/engine/a.cpp|log(\"failed to update \" + name + \": \" + why);|"
  "src/engine/a.cpp|a = \"update \"; b = t + \" set\";|"
  "src/engine/a.cpp|f(\"delete from \", t);|"
)
# Runs case $1 in a tree of its own and writes what went wrong, if anything, to $work/$1.fail.
run_case() {
  local file line want tree="$work/$1" got=0 out named more=()
  IFS='|' read -r -a more <<<"${cases[$1]}"
  file="${more[0]}" line="${more[1]}" want="${more[2]:-}"
  more=("${more[@]:3}")
  mkdir -p "$tree/src/engine" "$tree/src/server" "$tree/src/support" "$tree/src/main"
  # Headers an include may find, so that the check reads paths the compiler built as well.
  touch "$tree/src/engine/x.h" "$tree/src/server/x.h" "$tree/src/support/x.inc" "$tree/src/main/window.h"
  named="$file"
  set -- "$file" "$line" "${more[@]}"
  while (($# >= 2)); do
    mkdir -p "$tree/$(dirname "$1")"
    local text="${2//\\n/$'\n'}"
    printf '%s\n' "${text//@TREE@/$tree}" >"$tree/$1"
    named="$1"
    shift 2
  done
  file="$named"
  out=$(bash "$check" "$tree") || got=$?
  if [[ -z "$want" ]]; then
    if [[ "$got" != 0 ]]; then
      echo "FAIL: $file with '$line' should pass; the check said: $out" >"$tree.fail"
    fi
  elif [[ "$got" != 1 || "$out" != "$file:"*"$want"* || "$(wc -l <<<"$out")" != 1 ]]; then
    echo "FAIL: $file with '$line' should fail once with '$want'; exit $got, the check said: $out" \
      >"$tree.fail"
  fi
}

# A few cases at a time: each check runs the preprocessor and reads its output.
for i in "${!cases[@]}"; do
  while (($(jobs -rp | wc -l) >= 4)); do wait -n; done
  run_case "$i" &
done
wait
failed=0
for i in "${!cases[@]}"; do
  if [[ -e "$work/$i.fail" ]]; then
    cat "$work/$i.fail"
    failed=1
  fi
done

if ! out=$(bash "$check" "$repo"); then
  echo "FAIL: the repository's own tree: $out"
  failed=1
fi
exit $failed
