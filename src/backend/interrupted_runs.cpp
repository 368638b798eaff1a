#include "backend/interrupted_runs.h"

namespace kelvarin {

Result<InterruptedRuns> fail_interrupted_runs(const DbHandle& db) {
  InterruptedRuns ended;
  auto done = db.pool->with([&](db::Connection& c) {
    return c.transaction([&]() -> Result<void> {
      struct Table {
        const char* sql;
        int64_t* count;
      };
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
      return {};
    });
  });
  if (!done) return fail(done.error().with_context("failed to end the runs an earlier process left running"));
  return ended;
}

}  // namespace kelvarin
