#pragma once
// Grounding: after a step a supervisor reports as completed, the claim is checked against the
// live desktop, on the native tool evidence the result holds or by a grounding agent's verdict.
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/engine_handle.h"
#include "engine/orchestrator/dispatcher/tool_run.h"
#include "engine/orchestrator/supervisor_result.h"
#include "records/agent_info.h"

namespace kelvarin {

struct GroundingContext {
  const EngineHandle& engine;
  const std::vector<AgentInfo>& agents;
  const std::string& query;
  const std::string& step;
  const std::string& domain;
  std::chrono::milliseconds model_timeout;
  const dispatcher::ToolExecutor& execute_tool;
  std::stop_token stop = {};
};

//! The result to keep: unchanged, marked verified, or the failed result of a mismatch. Never
//! fails; every failure inside leaves the result as it was.
SupervisorResult ground_step_result(SupervisorResult result, const GroundingContext& context);

//! The verdict prompt sent to the grounding agent.
std::string grounding_prompt(const std::string& query, const std::string& step, const std::string& ui_state,
                             const SupervisorResult& result);

//! The four task kinds grounding recognises in the query and the step.
struct GroundingTaskKinds {
  bool screenshot = false, process = false, browser = false, file = false;
};
GroundingTaskKinds grounding_task_kinds(const std::string& query, const std::string& step);

}  // namespace kelvarin
