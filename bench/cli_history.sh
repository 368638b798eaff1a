#!/usr/bin/env bash
# The command line over a long history against a fresh folder, as whole processes run in turn:
#
#   bash bench/cli_history.sh [BUILD_DIR] [RUNS] [CONVERSATIONS]
#
# Two folders: a fresh one (one `kelvarin info` made and seeded its database) and a long-used
# one, the same start followed by CONVERSATIONS conversations (1,000,000 unless given) with two
# messages each, written by sqlite3, the console's own "CLI Conversation" among the oldest. Pairs,
# long-used against fresh: `kelvarin info`, and a command-line chat (`kelvarin hello`) against
# the fake model server answering at once, with the chat supervisor's fast-path keywords emptied
# so that the request takes the direct-chat road. Everything it makes is removed at the end.
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-15}
count=${3:-1000000}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/fake_model_server" --port "$port" >/dev/null 2>&1 &
for _ in $(seq 1 100); do
  curl -sf "http://127.0.0.1:$port/api/tags" >/dev/null && break
  sleep 0.05
done
export OLLAMA_HOST="http://127.0.0.1:$port"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/fresh" "$work/long" "$XDG_RUNTIME_DIR"
for dir in fresh long; do
  (cd "$work/$dir" && "$build/kelvarin" info >/dev/null)
  sqlite3 "$work/$dir/kelvarin.db" "UPDATE supervisors SET fast_path_keywords = ''"
done
# The console's conversation first, then a long history after it.
sqlite3 "$work/long/kelvarin.db" <<SQL
BEGIN;
UPDATE conversations SET updated_at = '2025-12-31 00:00:00' WHERE title = 'CLI Conversation';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
  INSERT INTO conversations (id, title, created_at, updated_at)
  SELECT 1000000000000 + i, 'Conversation ' || i, datetime('2026-01-01', '+' || i || ' seconds'),
         datetime('2026-01-01', '+' || i || ' seconds') FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count * 2)
  INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 3000000000000 + i, 1000000000000 + (i + 1) / 2, CASE i % 2 WHEN 1 THEN 'user' ELSE 'assistant' END,
         'Message ' || i || ' of a long history', datetime('2026-01-01', '+' || (i / 2) || ' seconds'), 0 FROM n;
COMMIT;
SQL
echo "long-used folder: $(sqlite3 "$work/long/kelvarin.db" 'SELECT count(*) FROM conversations') conversations," \
  "$(du -m "$work/long/kelvarin.db" | cut -f1) MB"
for command in info hello; do
  echo
  echo "== kelvarin $command: A = long-used folder, B = fresh folder"
  python3 "$here/paired_runs.py" -n "$runs" --cwd "$work/long" \
    --vs "env -C $work/fresh $build/kelvarin $command" -- "$build/kelvarin" "$command"
done
echo
echo "console conversations in the long-used folder after the runs:" \
  "$(sqlite3 "$work/long/kelvarin.db" "SELECT count(*) FROM conversations WHERE title = 'CLI Conversation'")"
