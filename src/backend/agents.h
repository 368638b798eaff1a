#pragma once
// The agent catalogue: agents with the names of their linked tools, and the tool links.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "db/value.h"
#include "records/agent_info.h"
#include "support/error.h"

namespace kelvarin {

namespace db {
class Connection;
}  // namespace db

//! Every agent with its tool names, in the database's order.
Result<std::vector<AgentInfo>> list_agents(const DbHandle& db);
//! A new agent with empty instructions and code, the default version and the default chat model.
Result<int64_t> create_agent(const DbHandle& db, const std::string& name, const std::string& description,
                             const std::string& domain);
//! Writes the agent's columns (not its tools or source files).
Result<void> update_agent(const DbHandle& db, const AgentInfo& agent);
//! The edited fields of an agent; an absent member is left as stored.
struct AgentFields {
  std::optional<std::string> name, description, domain, model, instructions;
};
//! Writes only the given fields, in one transaction; "agent <id> does not exist" when no row has that id.
Result<void> update_agent_fields(const DbHandle& db, int64_t agent_id, const AgentFields& fields);
//! When the agent's row was last written, as stored; nullopt when the row has no time, the
//! not-found error when no row has that id.
Result<std::optional<std::string>> get_agent_updated_at(const DbHandle& db, int64_t agent_id);
//! Links a tool; an existing link is left as it is.
Result<void> add_agent_tool(const DbHandle& db, int64_t agent_id, int64_t tool_id);
Result<void> remove_agent_tool(const DbHandle& db, int64_t agent_id, int64_t tool_id);
//! A short report on an agent's instructions; reads no table.
std::string preflight_check_agent(const std::string& instructions);

namespace backend {
//! Agents of one statement (the agent columns, code cast to text) with their tool names, read on
//! one connection.
Result<std::vector<AgentInfo>> query_agents(db::Connection& conn, std::string_view sql,
                                            const std::vector<db::Value>& params);
}  // namespace backend

}  // namespace kelvarin
