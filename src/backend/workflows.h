#pragma once
// Workflows, their ordered steps, their runs and per-step results.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Every workflow, most recently changed first.
Result<std::vector<Workflow>> list_workflows(const DbHandle& db);
//! A new workflow with trigger type "manual" and status "draft"; returns its id.
Result<int64_t> create_workflow(const DbHandle& db, const std::string& name, const std::string& description,
                                const std::optional<std::string>& trigger_config);
Result<void> update_workflow(const DbHandle& db, int64_t workflow_id, const std::string& name,
                             const std::optional<std::string>& description, const std::string& trigger_type,
                             const std::optional<std::string>& trigger_config, const std::string& status);
Result<void> delete_workflow(const DbHandle& db, int64_t workflow_id);
Result<std::vector<WorkflowStep>> list_workflow_steps(const DbHandle& db, int64_t workflow_id);
//! Appends "Step <n>" after the workflow's highest number; returns the step id.
Result<int64_t> add_workflow_step(const DbHandle& db, int64_t workflow_id);
Result<void> update_workflow_step(const DbHandle& db, int64_t step_id, int64_t workflow_id, int64_t step_order,
                                  const std::string& name, const std::string& prompt, bool enabled);
//! Deletes the step and numbers the remaining steps of its workflow 1..n; a missing step fails
//! as not found and changes nothing.
Result<void> delete_workflow_step(const DbHandle& db, int64_t step_id);
//! The workflow's `limit` newest runs (at least one), newest first.
Result<std::vector<WorkflowRun>> list_workflow_runs(const DbHandle& db, int64_t workflow_id, int64_t limit);
Result<std::vector<WorkflowStepRun>> list_workflow_step_runs(const DbHandle& db, int64_t workflow_run_id);

//! Texts of a new step.
inline constexpr const char* kNewStepPrompt = "Describe the action this workflow step should perform.";

}  // namespace kelvarin
