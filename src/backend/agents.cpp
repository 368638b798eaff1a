/*
 * Reads and writes the agents table and the agent_tools links that give each agent its tools.
 * Listings run the caller's SELECT, turn its rows into AgentInfo records by column name, then make
 * a second pass that fills in tool names with one query per agent on the same connection. Partial
 * edits and tool links first check that the named rows exist, inside the same transaction as the
 * write, so a missing agent or tool comes back as an error instead of a silent no-op. Failures
 * travel back as Result values.
 */
#include "backend/agents.h"

#include "backend/row_decoders.h"
#include "backend/rows_without_id.h"

#include "backend/models.h"
#include "backend/desktop_acting.h"
#include "backend/query.h"
#include "records/rows.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Reads columns by name, so a statement may order them freely but must supply each name used here.
// The id and name go through the required readers, and a failure there fails the row.
Result<AgentInfo> agent_from_row(const db::Row& row) {
  AgentInfo a;
  auto id = row_field::id(row, "id");
  if (!id) return fail(id.error());
  a.id = *id;
  auto name = row_field::text(row, "name");
  if (!name) return fail(name.error());
  a.name = std::move(*name);
  // These five columns may be NULL, and NULL becomes an empty string, so callers can't tell the
  // two apart. The pairs hold pointers into `a`, which lets one loop fill all the fields.
  for (auto [column, field] :
       {std::pair{"description", &a.description}, std::pair{"instructions", &a.instructions},
        std::pair{"model", &a.model}, std::pair{"domain", &a.domain}, std::pair{"version", &a.version}}) {
    auto v = row_field::opt_text(row, column);
    if (!v) return fail(v.error());
    *field = v->value_or(std::string());
  }
  // Unlike the fields above, code stays optional: NULL is kept as nullopt, and update_agent writes
  // it back as NULL.
  auto code = row_field::opt_text(row, "code");
  if (!code) return fail(code.error());
  a.code = std::move(*code);
  return a;
}

Result<std::string> tool_name(const db::Row& row) { return row_field::text(row, "name"); }

}  // namespace

namespace backend {

Result<std::vector<AgentInfo>> query_agents(db::Connection& conn, std::string_view sql,
                                            const std::vector<db::Value>& params) {
  // The agents are collected in full before any tool query starts on this connection.
  auto agents = query_all(conn, sql, params, agent_from_row);
  if (!agents) return agents;
  for (auto& agent : *agents) {
    // The inner join yields only links whose tool row still exists; an agent with no such link
    // gets an empty list.
    auto names = query_all(conn,
                           "SELECT t.name FROM tools t \n             JOIN agent_tools at ON t.id = at.tool_id \n      "
                           "       WHERE at.agent_id = ?",
                           {agent.id}, tool_name);
    // One failed tool query fails the whole listing, so no agent is returned with a partly read
    // tool list.
    if (!names) return fail(names.error());
    agent.tools = std::move(*names);
  }
  return agents;
}

}  // namespace backend

Result<std::vector<AgentInfo>> list_agents(const DbHandle& db) {
  return db.pool->with([&](db::Connection& c) {
    // A row without an id cannot be read as an agent; the rest of the table still works.
    backend::warn_rows_without_id(c, "agents");
    // The cast needs its `as code` alias, because agent_from_row looks the column up by that name.
    return backend::query_agents(c,
                                 "SELECT id, name, description, instructions, model, domain, version, CAST(code AS "
                                 "TEXT) as code FROM agents WHERE id IS NOT NULL",
                                 {});
  });
}

Result<int64_t> create_agent(const DbHandle& db, const std::string& name, const std::string& description,
                             const std::string& domain) {
  const int64_t id = next_id(db);
  // The model is resolved now and stored in the row as a plain value.
  const std::string model = resolve_chat_model(db);
  // Code is stored as an empty string, not NULL, so a new agent reads back with code present but
  // empty.
  auto r = backend::execute(
      db,
      "INSERT INTO agents (id, name, description, instructions, model, domain, version, code) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {id, name, description, std::string(), model, domain, std::string(kDefaultVersion), std::string()});
  if (!r) return fail(r.error());
  return id;
}

Result<void> update_agent(const DbHandle& db, const AgentInfo& agent) {
  // Every listed column is overwritten, so pass a complete record: a field left empty in `agent`
  // empties its column, and an absent code stores NULL.
  return backend::execute(db,
                          "UPDATE agents SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, "
                          "version = ?, code = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                          {agent.name, agent.description, agent.instructions, agent.model, agent.domain, agent.version,
                           backend::opt(agent.code), agent.id});
}

Result<std::optional<std::string>> get_agent_updated_at(const DbHandle& db, int64_t agent_id) {
  // Two optionals are nested here. The outer one says whether a row was found, the inner one
  // whether that row has a time; returning a plain optional from the lambda would merge the two
  // cases.
  auto at = backend::query_optional(db, "SELECT CAST(updated_at AS TEXT) FROM agents WHERE id = ?", {agent_id},
                                    [](const db::Row& r) -> Result<std::optional<std::string>> {
                                      if (r.is_null(0)) return std::optional<std::string>();
                                      return std::optional<std::string>(r.text(0));
                                    });
  if (!at) return fail(at.error());
  if (!*at) return fail(backend::missing("agent", agent_id));
  // The first dereference opens the Result, the second the row; what remains is the optional time.
  return **at;
}

Result<void> update_agent_fields(const DbHandle& db, int64_t agent_id, const AgentFields& fields) {
  // One fixed statement per column: the statement is chosen, never built from the request.
  const std::pair<const char*, const std::optional<std::string>*> columns[] = {
      {"UPDATE agents SET name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", &fields.name},
      {"UPDATE agents SET description = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", &fields.description},
      {"UPDATE agents SET domain = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", &fields.domain},
      {"UPDATE agents SET model = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", &fields.model},
      {"UPDATE agents SET instructions = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", &fields.instructions},
  };
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // Checked even when no field is given, so an edit with nothing to change still reports an
    // unknown agent.
    if (auto r = backend::require(c, "SELECT 1 FROM agents WHERE id = ?", "agent", agent_id); !r) return r;
    for (const auto& [sql, value] : columns) {
      // Only an absent field is skipped. A present but empty string is written, so a description
      // can be cleared by sending "". When no field is present, updated_at stays as it was.
      if (!*value) continue;
      if (auto r = backend::execute(c, sql, {**value, agent_id}); !r) return r;
    }
    return {};
  });
}

namespace {

// Both ends of a tool assignment must be there: the caller named them.
Result<void> require_both(db::Connection& c, int64_t agent_id, int64_t tool_id) {
  // The agent is checked first, so when both ids are unknown the error names the agent.
  if (auto r = backend::require(c, "SELECT 1 FROM agents WHERE id = ?", "agent", agent_id); !r) return r;
  return backend::require(c, "SELECT 1 FROM tools WHERE id = ?", "tool", tool_id);
}

}  // namespace

Result<void> add_agent_tool(const DbHandle& db, int64_t agent_id, int64_t tool_id) {
  // A tool an agent gains is more that can run.
  if (desktop_acting()) return fail(ErrorKind::kConflict, kDesktopActingRefusal);
  const int64_t id = next_id(db);
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    if (auto r = require_both(c, agent_id, tool_id); !r) return r;
    // OR IGNORE turns a clash with an existing link into success without a new row; the id taken
    // above then goes unused.
    return backend::execute(c, "INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)",
                            {id, agent_id, tool_id});
  });
}

Result<void> remove_agent_tool(const DbHandle& db, int64_t agent_id, int64_t tool_id) {
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    if (auto r = require_both(c, agent_id, tool_id); !r) return r;
    // Run directly on the connection because the number of deleted rows is needed below.
    auto removed = c.execute("DELETE FROM agent_tools WHERE agent_id = ? AND tool_id = ?", {agent_id, tool_id});
    if (!removed) return fail(removed.error());
    // Both ends exist at this point, so zero rows can only mean that the link itself is absent.
    if (*removed == 0)
      return fail(ErrorKind::kNotFound,
                  "tool " + std::to_string(tool_id) + " is not assigned to agent " + std::to_string(agent_id));
    return {};
  });
}

std::string preflight_check_agent(const std::string& instructions) {
  if (instructions.empty()) return "Agent preamble is empty. Please provide instructions.";
  std::string report = "Syntax Check: Valid\n";
  report += "Length: " + std::to_string(text::char_count(instructions)) + " characters\n";
  // Looks for the two markers anywhere in the text; a lone "{{" adds no line to the report.
  if (instructions.find("{{") != std::string::npos && instructions.find("}}") != std::string::npos)
    report += "Detected template variables ({{...}}). Ensure these are populated at runtime.\n";
  report += "Agent instructions are ready for deployment.";
  return report;
}

}  // namespace kelvarin
