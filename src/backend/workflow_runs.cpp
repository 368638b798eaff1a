/*
 * Holds the single statements that move a workflow run and its step runs from "running" to
 * "completed" or "failed". An insert returns the new id, and the later updates take that id to
 * find their row. Ending a step run as failed also ends its run, and those two updates share a
 * transaction, while the other functions each issue one statement.
 */
#include "backend/workflow_runs.h"

#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::opt;

namespace {

// Shared by the plain run failure and the combined step failure, so both leave a run row in the
// same state.
constexpr const char* kFailRun =
    "UPDATE workflow_runs\n         SET status = 'failed', error_message = ?, finished_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ?";

}  // namespace

// Separates three outcomes: a query error is passed on, an empty optional becomes kNotFound, and a
// row is moved out of the two wrappers around it.
Result<Workflow> get_workflow(const DbHandle& db, int64_t workflow_id) {
  auto found = backend::query_optional(db,
                                       "SELECT id, name, description, trigger_type, trigger_config, status, "
                                       "created_at, updated_at\n         FROM workflows\n         WHERE id = ?",
                                       {workflow_id}, read_workflow_row);
  if (!found) return fail(found.error());
  if (!*found) return fail(ErrorKind::kNotFound, backend::kNoRows);
  return std::move(**found);
}

Result<int64_t> insert_workflow_run(const DbHandle& db, int64_t workflow_id) {
  // Drawing the id in memory first means it can be returned without reading the new row back.
  const int64_t id = next_id(db);
  auto r = backend::execute(db, "INSERT INTO workflow_runs (id, workflow_id, status) VALUES (?, ?, 'running')",
                            {id, workflow_id});
  if (!r) return fail(r.error());
  return id;
}

Result<void> set_workflow_run_conversation(const DbHandle& db, int64_t run_id, int64_t conversation_id) {
  return backend::execute(db, "UPDATE workflow_runs SET conversation_id = ? WHERE id = ?", {conversation_id, run_id});
}

Result<void> fail_workflow_run(const DbHandle& db, int64_t workflow_run_id, const std::string& error_message) {
  return backend::execute(db, kFailRun, {error_message, workflow_run_id});
}

Result<void> complete_workflow_run(const DbHandle& db, int64_t run_id, const std::string& summary) {
  return backend::execute(
      db, "UPDATE workflow_runs SET status = 'completed', summary = ?, finished_at = CURRENT_TIMESTAMP WHERE id = ?",
      {summary, run_id});
}

// `step_order` is stored in the step run itself, so renumbering the workflow's steps later does
// not alter what this run recorded.
Result<int64_t> insert_workflow_step_run(const DbHandle& db, int64_t run_id, int64_t step_id, int64_t step_order) {
  const int64_t id = next_id(db);
  auto r = backend::execute(db,
                            "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, execution_run_id, "
                            "step_order, status)\n             VALUES (?, ?, ?, NULL, ?, 'running')",
                            {id, run_id, step_id, step_order});
  if (!r) return fail(r.error());
  return id;
}

// Clears `error_message` as well, so a completed step run carries no failure text.
Result<void> complete_workflow_step_run(const DbHandle& db, int64_t step_run_id,
                                        std::optional<int64_t> execution_run_id, const std::string& output) {
  return backend::execute(
      db,
      "UPDATE workflow_step_runs\n             SET execution_run_id = ?, status = 'completed', "
      "output = ?, error_message = NULL, finished_at = CURRENT_TIMESTAMP\n             WHERE id = ?",
      {opt(execution_run_id), output, step_run_id});
}

Result<void> fail_workflow_step_and_run(const DbHandle& db, int64_t run_id, int64_t step_run_id,
                                        std::optional<int64_t> execution_run_id,
                                        const std::optional<std::string>& output, const std::string& message) {
  // Both statements must use `c`, the connection the transaction runs on; going through `db` would
  // ask the single-connection pool again and fall outside the transaction.
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // An error returned here keeps the run update from being issued and ends the transaction as
    // failed, so the step cannot be marked without its run.
    if (auto r = backend::execute(c,
                                  "UPDATE workflow_step_runs\n                 SET execution_run_id = ?, status = "
                                  "'failed', output = ?, error_message = ?, finished_at = CURRENT_TIMESTAMP\n"
                                  "                 WHERE id = ?",
                                  {opt(execution_run_id), opt(output), message, step_run_id});
        !r)
      return r;
    return backend::execute(c, kFailRun, {message, run_id});
  });
}

}  // namespace kelvarin
