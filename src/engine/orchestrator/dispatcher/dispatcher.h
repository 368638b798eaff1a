#pragma once
// The supervisor dispatcher: one step carried out by the supervisor of one domain.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/engine_handle.h"
#include "engine/orchestrator/supervisor_result.h"
#include "llm/model_client.h"
#include "records/agent_info.h"
#include "support/error.h"

namespace kelvarin {

struct SupervisorStep {
  std::optional<int64_t> run_id;          //!< the dispatcher's events are written under it
  std::vector<llm::ChatMessage> history;  //!< a copy of the run's history (attached images)
  std::string domain;
  std::string step_text;  //!< the supervisor's task
  std::string query;      //!< the supervisor's goal
  std::string progress;   //!< the steps finished so far
  std::string run_context;
  std::chrono::milliseconds model_timeout{90000};
};

//! Runs the step and returns the supervisor's result; an error only when the step cannot start.
//! `sequence` is the run's trace counter: the dispatcher's events continue its numbering.
Result<SupervisorResult> run_domain_supervisor(const EngineHandle& engine, const std::vector<AgentInfo>& agents,
                                               int64_t& sequence, const SupervisorStep& step,
                                               std::stop_token stop = {});

}  // namespace kelvarin
