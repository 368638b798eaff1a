#pragma once
// Domain supervisors with their agent links.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/agent_info.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Every supervisor with all sixteen fields, in the database's order.
Result<std::vector<Supervisor>> list_supervisors(const DbHandle& db);
//! The supervisor whose domain is exactly `domain`, or nothing.
Result<std::optional<Supervisor>> find_supervisor_by_domain(const DbHandle& db, const std::string& domain);
//! Supervisors with plain or artifact fast-path keywords, highest routing priority first.
Result<std::vector<Supervisor>> list_fast_path_supervisors(const DbHandle& db);
//! The report style of the domain's supervisor; nothing when there is none or it is NULL.
Result<std::optional<std::string>> get_supervisor_report_style(const DbHandle& db, const std::string& domain);
//! Whether the domain's supervisor hands its result straight back (an integer other than 0).
Result<bool> supervisor_bypasses_synthesis(const DbHandle& db, const std::string& domain);
//! The supervisor's agents with their tool names.
Result<std::vector<AgentInfo>> list_supervisor_agents(const DbHandle& db, int64_t supervisor_id);
//! The tools reachable through the supervisor's agents, each once.
Result<std::vector<Tool>> list_supervisor_tools(const DbHandle& db, int64_t supervisor_id);
//! A supervisor and one of its agents that holds a given tool.
struct ToolOwner {
  Supervisor supervisor;
  std::string agent_name;
};
//! Every supervisor and agent through which the tool named `tool_name` can be called: the
//! supervisors of the desktop domains ("computer", then "desktop") first, then by name.
Result<std::vector<ToolOwner>> list_tool_owners(const DbHandle& db, const std::string& tool_name);
//! A new supervisor with the default chat model, the default version, empty instructions and code,
//! no routing extras and report style "detailed". Fails on a domain that already has one.
Result<int64_t> create_supervisor(const DbHandle& db, const std::string& name, const std::string& description,
                                  const std::string& domain);
//! A new supervisor holding every field of `supervisor` but its id (a fresh one is drawn): an
//! absent model stays absent, an absent version becomes the default one. Fails on a taken domain.
Result<int64_t> create_supervisor(const DbHandle& db, const Supervisor& supervisor);
//! Writes the thirteen editable columns; the two artifact routing columns stay as they are.
Result<void> update_supervisor(const DbHandle& db, const Supervisor& supervisor);
Result<void> delete_supervisor(const DbHandle& db, int64_t supervisor_id);
Result<void> add_supervisor_agent(const DbHandle& db, int64_t supervisor_id, int64_t agent_id);
Result<void> remove_supervisor_agent(const DbHandle& db, int64_t supervisor_id, int64_t agent_id);

}  // namespace kelvarin
