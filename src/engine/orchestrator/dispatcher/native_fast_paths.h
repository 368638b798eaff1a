#pragma once
// The native desktop fast paths: plain desktop requests answered by one call of the desktop
// tool and no model turn. Every call passes the computer-supervision gate like a loop call.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_handle.h"
#include "engine/orchestrator/supervisor_result.h"
#include "engine/orchestrator/dispatcher/tool_run.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin::dispatcher {

struct FastPathRun {
  const DbHandle& db;
  std::optional<int64_t> run_id;
  int64_t& sequence;
  const std::string& domain;
  const std::string& task;
  const std::string& goal;
  bool hide_evidence = false;
  const std::vector<Tool>& tools;
  const ToolExecutor& execute;
  std::stop_token stop;
};

//! The step text of a request sent whole to a supervisor by the keyword fast path.
inline constexpr const char* kFastPathStepText = "Executing fast-path request";

//! True when the request asks for one action only: no second action joined by "and", "then", ...
bool asks_for_one_action(std::string_view request);

//! The first tool named exactly "os_tool".
const Tool* find_os_tool(const std::vector<Tool>& tools);

//! Tries the seven checks in order; the first that holds (with "os_tool" available) ends the
//! run with its result or its failure text. Nothing when no check holds.
std::optional<Result<SupervisorResult>> try_native_fast_paths(const FastPathRun& run);

}  // namespace kelvarin::dispatcher
