#pragma once
// One run of a workflow: each enabled step's prompt goes through the engine in a conversation of
// the run's own, and the run and every step's result are recorded.
//
// A run starts in two moves so that a caller can name the run before its steps take their time:
// `start_workflow_run` writes the run row and returns its id at once; `finish_workflow_run`
// carries it to its end. `run_workflow` does both.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "db/db_handle.h"
#include "engine/engine_handle.h"
#include "engine/orchestrator/run_state.h"
#include "support/error.h"

namespace kelvarin {

//! Sends one request of a conversation through the engine; returns the reply and the run it made.
using WorkflowRequest =
    std::function<RunOutcome(int64_t conversation_id, const std::string& request, std::stop_token stop)>;

//! The error a stopped run ends with (run row and the step it was in).
inline constexpr const char* kWorkflowStoppedText = "Workflow run was stopped before it finished.";
//! The error a run ends with when its workflow (and with it the run row) was deleted under it.
inline constexpr const char* kWorkflowDeletedText = "The workflow was deleted during this run.";

//! A run whose row is written ("running").
struct StartedWorkflowRun {
  int64_t run_id = 0;
  int64_t workflow_id = 0;
  std::string workflow_name;
};

//! Reads the workflow and writes its run row. An unknown workflow fails as not found and writes
//! nothing.
Result<StartedWorkflowRun> start_workflow_run(const DbHandle& db, int64_t workflow_id);

//! Runs the enabled steps in order. Every end is written to the run row: "completed" with the
//! last step's output as summary, or "failed" with its reason. A step succeeds only when its
//! execution run is "completed". Returns the run id when the run ended on its own (completed,
//! or failed by a step); an error when it was stopped (the row then reads
//! `kWorkflowStoppedText`), when its workflow was found deleted before a step or after one
//! (`kWorkflowDeletedText`; the run row went with it) or a statement of the run failed (the row
//! reads that error too, unless the database refuses even that).
Result<int64_t> finish_workflow_run(const DbHandle& db, const StartedWorkflowRun& run, const WorkflowRequest& request,
                                    std::stop_token stop);
Result<int64_t> finish_workflow_run(const DbHandle& db, const EngineHandle& engine, const StartedWorkflowRun& run,
                                    std::stop_token stop);

//! `start_workflow_run`, then `finish_workflow_run` through `process_request`.
Result<int64_t> run_workflow(const DbHandle& db, const EngineHandle& engine, int64_t workflow_id,
                             std::stop_token stop = {});
//! The same with the engine request given by the caller.
Result<int64_t> run_workflow(const DbHandle& db, int64_t workflow_id, const WorkflowRequest& request,
                             std::stop_token stop = {});

}  // namespace kelvarin
