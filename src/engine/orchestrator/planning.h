#pragma once
// The planned road of a run: macro plan, micro-steps, grounding, artifacts and synthesis. The
// routing step hands every single-domain and multi-step decision here; the road ends the run.
#include <string>

#include "engine/orchestrator/run_state.h"
#include "records/orchestration.h"

namespace kelvarin {

//! Carries out the decision through the domain supervisors and returns the run's reply; closes
//! the run row "completed" or "failed". A single-domain decision without a domain plans for
//! "chat"; a multi-step decision asks the master planner on `run.in.orchestrator_agent`. Every
//! model call is bounded by `run.model_timeout` and `run.stop`; the dispatcher gets
//! `run.sequence` so its events continue the run's numbering.
std::string run_planned_execution(RunState& run, const OrchestrationDecision& decision);

}  // namespace kelvarin
