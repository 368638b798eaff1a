// MINIMAL IMPLEMENTATION: the planned road is not built yet. It ends the run failed with a clear
// message so that no run row stays "running"; the real planner replaces this body.
#include "engine/orchestrator/planning.h"

namespace kelvarin {

std::string run_planned_execution(RunState& run, const OrchestrationDecision& decision) {
  const std::string error = "Planned execution is not available yet: no planner is installed for this request.";
  return run.failed("PLAN EXECUTION HALTED.\nError: " + error, error);
}

}  // namespace kelvarin
