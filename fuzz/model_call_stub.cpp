// The plan reader's file also asks the model for a plan; the fuzzers never do, so the model
// client stays out of their build.
#include <cstdlib>

#include "engine/orchestrator/timed_model_call.h"

namespace kelvarin {

ModelAnswer prompt_within(const llm::ModelClient&, const llm::Agent&, const std::string&, std::chrono::milliseconds,
                          std::stop_token) {
  std::abort();
}

}  // namespace kelvarin
