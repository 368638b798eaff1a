// MINIMAL IMPLEMENTATION: the supervisor dispatcher is not built yet. Every step fails to start
// with a clear message; the real dispatcher replaces this body.
#include "engine/orchestrator/dispatcher/dispatcher.h"

namespace kelvarin {

Result<SupervisorResult> run_domain_supervisor(const EngineHandle&, const std::vector<AgentInfo>&, int64_t&,
                                               const SupervisorStep& step, std::stop_token) {
  return fail("Supervisor dispatcher is not available yet (domain '" + step.domain + "').");
}

}  // namespace kelvarin
