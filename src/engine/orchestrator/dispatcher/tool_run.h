#pragma once
// Running one tool call for the supervisor: through an executor (the tool executor in the
// program, a scripted one in tests), bounded by a time-out after which the run is stopped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/tools/tool_error.h"
#include "records/rows.h"
#include "support/json.h"

namespace kelvarin::dispatcher {

//! Runs a tool call; must honour the stop token (a stopped child process is killed).
using ToolExecutor = std::function<ToolResult<std::string>(const Tool&, const Json&, std::stop_token)>;

//! The program's executor.
ToolExecutor default_tool_executor();

struct ToolRunOutcome {
  ToolResult<std::string> result = std::string();
  bool timed_out = false;
};

//! Runs the call on its own thread; when `timeout_ms` passes first (or `stop` is requested) the
//! run is asked to stop and is awaited for a short grace period, so a stopped tool is really
//! stopped. `timeout_ms` of nullopt means no limit.
ToolRunOutcome run_tool_call(const ToolExecutor& executor, const Tool& tool, const Json& input,
                             std::optional<uint64_t> timeout_ms, std::stop_token stop);

}  // namespace kelvarin::dispatcher
