#include "engine/orchestrator/dispatcher/dispatcher.h"

#include "engine/orchestrator/dispatcher/supervisor_run.h"

namespace kelvarin {

// The supervisor loads its own agents and tools from the database; the run's agent list is not
// needed here.
Result<SupervisorResult> run_domain_supervisor(const EngineHandle& engine, const std::vector<AgentInfo>&,
                                               int64_t& sequence, const SupervisorStep& step, std::stop_token stop) {
  return dispatcher::run_supervisor(engine, sequence, step, dispatcher::DispatchServices{}, std::move(stop));
}

}  // namespace kelvarin
