#pragma once
// The records a supervisor run loads: the supervisor of a domain, its agents with their tool
// names, and the tools reachable through those agents.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/agent_info.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin::dispatcher {

//! The supervisor whose domain is exactly `domain`, or nothing.
Result<std::optional<Supervisor>> lookup_supervisor(const DbHandle& db, const std::string& domain);
//! The supervisor's agents in row order, each with its tool names.
Result<std::vector<AgentInfo>> load_supervisor_agents(const DbHandle& db, int64_t supervisor_id);
//! The distinct tools of the supervisor's agents, in the order the database returns them.
Result<std::vector<Tool>> load_supervisor_tools(const DbHandle& db, int64_t supervisor_id);

}  // namespace kelvarin::dispatcher
