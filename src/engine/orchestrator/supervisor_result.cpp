#include "engine/orchestrator/supervisor_result.h"

namespace kelvarin {

std::string render_supervisor_result(const SupervisorResult& result) { return result.summary; }

}  // namespace kelvarin
