/*
 * Ends rows still marked running in three run tables, then repairs the work items that were
 * waiting for such a run. The order matters: a work item finds its run by the failed status and
 * error text that the first step has just written. Everything happens on one connection inside one
 * transaction, so an error at any step leaves neither runs nor items half updated.
 */
#include "backend/interrupted_runs.h"

#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "records/work_item_metadata.h"

namespace kelvarin {

namespace {

// The updated_at text serves twice: as the earliest start a matching run may have, and as the
// execution time when no run is found.
struct LostWorkItem {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::string updated_at;
};

// Work items whose "Run Now" never wrote its outcome: still "in_progress" with the run marked underway.
Result<std::vector<LostWorkItem>> lost_work_items(db::Connection& c) {
  // Items are gathered in full before the caller updates any, so the query is not reading
  // work_items while its rows change.
  std::vector<LostWorkItem> lost;
  auto read = c.query(
      "SELECT id, conversation_id, metadata_json, updated_at FROM work_items WHERE status = 'in_progress' "
      "AND metadata_json IS NOT NULL",
      {}, [&](const db::Row& r) {
        // The status column alone cannot tell a lost run from an item moved by hand; the run
        // status inside the metadata does. Items whose metadata gives no result are left alone.
        auto meta = read_work_item_runtime_metadata(r.text(2));
        if (meta && meta->latest_run_status == kWorkItemRunUnderway) lost.push_back({r.i64(0), r.i64(1), r.text(3)});
        return true;
      });
  if (!read) return fail(read.error());
  return lost;
}

// The run that item's "Run Now" started, ended just now: the newest interrupted run of its
// conversation that began after the item was marked. None when the program died before the row.
Result<WorkItemRuntimeMetadata> lost_run_metadata(db::Connection& c, const LostWorkItem& item) {
  WorkItemRuntimeMetadata meta;
  meta.latest_run_status = "failed";
  meta.latest_artifact_ids = std::vector<int64_t>{};
  meta.latest_response_excerpt = kInterruptedRunError;
  // Stands unless the query below finds a run, whose start time then replaces it; without a run,
  // latest_run_id also stays unset.
  meta.last_executed_at = item.updated_at;
  // An equal time stamp counts, since a run can start in the same second as its item was marked:
  // for an item marked at 10:00:05, a run from 10:00:05 matches and one from 09:59:00 does not.
  auto found = c.query(
      "SELECT id, started_at FROM execution_runs WHERE conversation_id = ? AND status = 'failed' "
      "AND error_message = ? AND started_at >= ? ORDER BY started_at DESC, id DESC LIMIT 1",
      {item.conversation_id, std::string(kInterruptedRunError), item.updated_at}, [&](const db::Row& r) {
        meta.latest_run_id = r.i64(0);
        meta.last_executed_at = r.text(1);
        return false;
      });
  if (!found) return fail(found.error());
  return meta;
}

}  // namespace

Result<InterruptedRuns> fail_interrupted_runs(const DbHandle& db) {
  InterruptedRuns ended;
  auto done = db.pool->with([&](db::Connection& c) {
    return c.transaction([&]() -> Result<void> {
      struct Table {
        const char* sql;
        int64_t* count;
      };
      // Each statement takes exactly one bound value, the error text, because the loop below binds
      // the same list for all of them. The count pointers refer to `ended`, which outlives the
      // transaction.
      const Table tables[] = {
          {"UPDATE execution_runs SET status = 'failed', error_message = ?, finished_at = CURRENT_TIMESTAMP "
           "WHERE status = 'running'",
           &ended.execution_runs},
          {"UPDATE workflow_step_runs SET status = 'failed', error_message = ?, finished_at = CURRENT_TIMESTAMP "
           "WHERE status = 'running'",
           &ended.workflow_step_runs},
          {"UPDATE workflow_runs SET status = 'failed', error_message = ?, finished_at = CURRENT_TIMESTAMP "
           "WHERE status = 'running'",
           &ended.workflow_runs},
      };
      for (const Table& t : tables) {
        auto changed = c.execute(t.sql, {std::string(kInterruptedRunError)});
        if (!changed) return fail(changed.error());
        *t.count = *changed;
      }

      auto lost = lost_work_items(c);
      if (!lost) return fail(lost.error());
      for (const LostWorkItem& item : *lost) {
        auto meta = lost_run_metadata(c, item);
        if (!meta) return fail(meta.error());
        // Leaving 'in_progress' also takes the item out of the next sweep's search.
        auto changed = c.execute(
            "UPDATE work_items SET status = 'blocked', metadata_json = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            {write_work_item_runtime_metadata(*meta), item.id});
        if (!changed) return fail(changed.error());
        ++ended.work_items;
      }
      return {};
    });
  });
  if (!done) return fail(done.error().with_context("failed to end the runs an earlier process left running"));
  return ended;
}

}  // namespace kelvarin
