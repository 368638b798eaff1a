/*
 * Stores workflows and their ordered steps, and reads back the runs they produced. Changes to
 * steps go through a transaction that also touches the parent workflow, which moves it to the
 * front of the workflow list. Step numbers may have gaps or repeat after an update; adding
 * continues from the highest number, and deleting closes the gaps. One shared query fixes the
 * order of steps, so listing and renumbering agree even where numbers are equal.
 */
#include "backend/workflows.h"

#include <algorithm>

#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::flag;
using backend::opt;

namespace {

// Step changes run this as well, because `list_workflows` sorts by `updated_at` and would
// otherwise not notice an edit made only to a step.
constexpr const char* kTouchWorkflow = "UPDATE workflows SET updated_at = CURRENT_TIMESTAMP WHERE id = ?";
// Equal numbers (a step moved onto another's place) keep their age order; the id settles steps
// created in the same second.
constexpr const char* kListSteps =
    "SELECT id, workflow_id, step_order, name, prompt, enabled, created_at, updated_at\n         FROM "
    "workflow_steps\n         WHERE workflow_id = ?\n         ORDER BY step_order ASC, created_at ASC, id ASC";

}  // namespace

// Rows changed within the same second are common, as CURRENT_TIMESTAMP has no fractions; creation
// time and then id keep the order stable between calls.
Result<std::vector<Workflow>> list_workflows(const DbHandle& db) {
  return backend::query_all(db,
                            "SELECT id, name, description, trigger_type, trigger_config, status, created_at, "
                            "updated_at\n         FROM workflows\n         ORDER BY updated_at DESC, created_at DESC, "
                            "id DESC",
                            {}, read_workflow_row);
}

Result<int64_t> create_workflow(const DbHandle& db, const std::string& name, const std::string& description,
                                const std::optional<std::string>& trigger_config) {
  const int64_t id = next_id(db);
  auto r = backend::execute(db,
                            "INSERT INTO workflows (id, name, description, trigger_type, trigger_config, status)\n"
                            "         VALUES (?, ?, ?, 'manual', ?, 'draft')",
                            {id, name, description, opt(trigger_config)});
  if (!r) return fail(r.error());
  return id;
}

// Replaces all five editable columns. An absent description or trigger config is stored as NULL
// and does not mean "keep the old value", so callers must pass the full current state.
Result<void> update_workflow(const DbHandle& db, int64_t workflow_id, const std::string& name,
                             const std::optional<std::string>& description, const std::string& trigger_type,
                             const std::optional<std::string>& trigger_config, const std::string& status) {
  return backend::execute_one(db,
                              "UPDATE workflows\n         SET name = ?, description = ?, trigger_type = ?, "
                              "trigger_config = ?, status = ?, updated_at = CURRENT_TIMESTAMP\n         WHERE id = ?",
                              {name, opt(description), trigger_type, opt(trigger_config), status, workflow_id},
                              "workflow", workflow_id);
}

Result<void> delete_workflow(const DbHandle& db, int64_t workflow_id) {
  return backend::execute_one(db, "DELETE FROM workflows WHERE id = ?", {workflow_id}, "workflow", workflow_id);
}

// Returns disabled steps too; leaving them out is up to the caller.
Result<std::vector<WorkflowStep>> list_workflow_steps(const DbHandle& db, int64_t workflow_id) {
  return backend::query_all(db, kListSteps, {workflow_id}, read_workflow_step_row);
}

Result<int64_t> add_workflow_step(const DbHandle& db, int64_t workflow_id) {
  // Drawn outside the transaction, since the id comes from the generator and not the database, and
  // it is needed again for the return value.
  const int64_t id = next_id(db);
  // Reading the highest number and inserting after it is one transaction, so two quick adds
  // cannot take the same number.
  auto r = backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // The query below gives 1 for an unknown workflow just as for one without steps, so existence
    // has to be settled first.
    if (auto r = backend::require(c, "SELECT 1 FROM workflows WHERE id = ?", "workflow", workflow_id); !r) return r;
    // Numbers 1, 2 and 5 give 6, since gaps are not filled; a workflow with no steps gives 1
    // through COALESCE.
    auto next =
        c.query_i64("SELECT COALESCE(MAX(step_order), 0) + 1 FROM workflow_steps WHERE workflow_id = ?", {workflow_id});
    if (!next) return fail(next.error());
    const int64_t order = next->value_or(1);
    if (auto ins = backend::execute(c,
                                    "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt, enabled)\n"
                                    "         VALUES (?, ?, ?, ?, ?, 1)",
                                    {id, workflow_id, order, "Step " + std::to_string(order), kNewStepPrompt});
        !ins)
      return ins;
    // Part of the same transaction, so the workflow's timestamp moves only if the step was really
    // added.
    return backend::execute(c, kTouchWorkflow, {workflow_id});
  });
  if (!r) return fail(r.error());
  return id;
}

// Stores `step_order` as given, without shifting the other steps. Moving a step onto number 2 can
// leave two steps with that number, and the list order then settles which comes first.
Result<void> update_workflow_step(const DbHandle& db, int64_t step_id, int64_t workflow_id, int64_t step_order,
                                  const std::string& name, const std::string& prompt, bool enabled) {
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // Matching on both ids keeps a step of another workflow from being changed through this one;
    // such a pair matches no row.
    auto changed = c.execute(
        "UPDATE workflow_steps\n         SET step_order = ?, name = ?, prompt = ?, enabled = ?, updated_at = "
        "CURRENT_TIMESTAMP\n         WHERE id = ? AND workflow_id = ?",
        {step_order, name, prompt, flag(enabled), step_id, workflow_id});
    if (!changed) return fail(changed.error());
    // SQLite counts the rows matched, even when the new values equal the old, so zero means that
    // the pair does not exist. Returning here also leaves the workflow's timestamp alone.
    if (*changed == 0)
      return fail(ErrorKind::kNotFound,
                  "workflow " + std::to_string(workflow_id) + " has no step " + std::to_string(step_id));
    return backend::execute(c, kTouchWorkflow, {workflow_id});
  });
}

Result<void> delete_workflow_step(const DbHandle& db, int64_t step_id) {
  // Delete and renumber in one transaction: a failure part-way leaves the old numbering intact.
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // Must be read before the delete, because the step's row is the only link from `step_id` to
    // the workflow to renumber.
    auto workflow_id = c.query_i64("SELECT workflow_id FROM workflow_steps WHERE id = ?", {step_id});
    if (!workflow_id) return fail(workflow_id.error());
    if (!*workflow_id) return fail(backend::missing("workflow step", step_id));
    if (auto r = backend::execute(c, "DELETE FROM workflow_steps WHERE id = ?", {step_id}); !r) return r;
    // Read after the delete, so the removed step takes no number.
    auto steps = backend::query_all(c, kListSteps, {**workflow_id}, read_workflow_step_row);
    if (!steps) return fail(steps.error());
    int64_t position = 0;
    // Deleting step 3 of 1, 2, 3, 4 leaves 1, 2, 4, which becomes 1, 2, 3; equal numbers such as
    // 2, 2 become distinct. Each remaining step is rewritten, so its `updated_at` changes even if
    // its number does not.
    for (const auto& step : *steps) {
      if (auto r = backend::execute(
              c, "UPDATE workflow_steps SET step_order = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
              {++position, step.id});
          !r)
        return r;
    }
    return backend::execute(c, kTouchWorkflow, {**workflow_id});
  });
}

// The limit is raised to at least 1 because SQLite reads a negative LIMIT as no limit at all: -1
// and 0 both give one run, 20 stays 20.
Result<std::vector<WorkflowRun>> list_workflow_runs(const DbHandle& db, int64_t workflow_id, int64_t limit) {
  return backend::query_all(
      db,
      "SELECT id, workflow_id, conversation_id, status, summary, error_message, created_at, "
      "finished_at\n         FROM workflow_runs\n         WHERE workflow_id = ?\n         ORDER BY "
      "created_at DESC, id DESC\n         LIMIT ?",
      {workflow_id, std::max<int64_t>(limit, 1)}, read_workflow_run_row);
}

// Sorted by the number each step had when the run reached it, with the id separating steps that
// shared one.
Result<std::vector<WorkflowStepRun>> list_workflow_step_runs(const DbHandle& db, int64_t workflow_run_id) {
  return backend::query_all(db,
                            "SELECT id, workflow_run_id, workflow_step_id, execution_run_id, step_order, status, "
                            "output, error_message, created_at, finished_at\n         FROM workflow_step_runs\n"
                            "         WHERE workflow_run_id = ?\n         ORDER BY step_order ASC, id ASC",
                            {workflow_run_id}, read_workflow_step_run_row);
}

}  // namespace kelvarin
