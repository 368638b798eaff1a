#pragma once
// One supervisor run: set-up, native fast paths, task prompt, and the bounded loop of model
// turns and tool calls with its guards, the computer-supervision gate and the trace.
#include <cstdint>
#include <stop_token>

#include "engine/orchestrator/dispatcher/dispatcher.h"
#include "engine/orchestrator/dispatcher/tool_run.h"

namespace kelvarin::dispatcher {

//! What a run reaches outside the database and the model server.
struct DispatchServices {
  ToolExecutor execute_tool = default_tool_executor();
};

Result<SupervisorResult> run_supervisor(const EngineHandle& engine, int64_t& sequence, const SupervisorStep& step,
                                        const DispatchServices& services, std::stop_token stop = {});

}  // namespace kelvarin::dispatcher
