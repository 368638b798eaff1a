#pragma once
// The records one workflow run writes: its run row and one row per step it reached.
#include <cstdint>
#include <optional>
#include <string>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! The workflow by id; an unknown id fails as not found.
Result<Workflow> get_workflow(const DbHandle& db, int64_t workflow_id);
//! A new run of the workflow, "running"; its id.
Result<int64_t> insert_workflow_run(const DbHandle& db, int64_t workflow_id);
Result<void> set_workflow_run_conversation(const DbHandle& db, int64_t run_id, int64_t conversation_id);
//! Ends the run "failed" with `error_message`.
Result<void> fail_workflow_run(const DbHandle& db, int64_t workflow_run_id, const std::string& error_message);
//! Ends the run "completed" with its summary.
Result<void> complete_workflow_run(const DbHandle& db, int64_t run_id, const std::string& summary);

//! A new step run, "running", with no execution run yet; its id.
Result<int64_t> insert_workflow_step_run(const DbHandle& db, int64_t run_id, int64_t step_id, int64_t step_order);
Result<void> complete_workflow_step_run(const DbHandle& db, int64_t step_run_id,
                                        std::optional<int64_t> execution_run_id, const std::string& output);
//! Ends the step run and its run "failed" with `message`, in one transaction. `output` stays
//! NULL when the step produced none.
Result<void> fail_workflow_step_and_run(const DbHandle& db, int64_t run_id, int64_t step_run_id,
                                        std::optional<int64_t> execution_run_id,
                                        const std::optional<std::string>& output, const std::string& message);

}  // namespace kelvarin
