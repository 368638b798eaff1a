#pragma once
// One run of a workflow: each enabled step's prompt goes through the engine in a conversation of
// the run's own, and the run and every step's result are recorded.
#include <cstdint>
#include <functional>
#include <string>

#include "db/db_handle.h"
#include "engine/orchestrator/run_state.h"
#include "state/engine_handle.h"
#include "support/error.h"

namespace kelvarin {

//! Sends one request of a conversation through the engine; returns the reply and the run it made.
using WorkflowRequest = std::function<RunOutcome(int64_t conversation_id, const std::string& request)>;

//! Runs the workflow's enabled steps in order through `process_request`. Returns the run id
//! whenever the run reached an end it could record (completed, or failed with its reason in the
//! run row); an error when the workflow or its steps cannot be read or a run statement fails.
Result<int64_t> run_workflow(const DbHandle& db, const EngineHandle& engine, int64_t workflow_id);
//! The same with the engine request given by the caller.
Result<int64_t> run_workflow(const DbHandle& db, int64_t workflow_id, const WorkflowRequest& request);

}  // namespace kelvarin
