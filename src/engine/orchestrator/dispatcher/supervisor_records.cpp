#include "engine/orchestrator/dispatcher/supervisor_records.h"

#include "backend/query.h"

namespace kelvarin::dispatcher {

Result<std::optional<Supervisor>> lookup_supervisor(const DbHandle& db, const std::string& domain) {
  return db.pool->with([&](db::Connection& c) -> Result<std::optional<Supervisor>> {
    auto rows = backend::query_all(
        c,
        "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
        "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
        "report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords FROM supervisors WHERE domain = ?",
        {domain}, read_supervisor_row);
    if (!rows) return fail(rows.error());
    if (rows->empty()) return std::optional<Supervisor>();
    return std::optional<Supervisor>(std::move(rows->front()));
  });
}

Result<std::vector<AgentInfo>> load_supervisor_agents(const DbHandle& db, int64_t supervisor_id) {
  return db.pool->with([&](db::Connection& c) -> Result<std::vector<AgentInfo>> {
    auto agents = backend::query_all(
        c,
        "SELECT a.id, a.name, a.description, a.instructions, a.model, a.domain, a.version, CAST(a.code AS TEXT) as "
        "code \n         FROM agents a\n         JOIN supervisor_agents sa ON a.id = sa.agent_id\n         WHERE "
        "sa.supervisor_id = ?",
        {supervisor_id}, [](const db::Row& row) -> Result<AgentInfo> {
          if (row.is_null(0)) return fail("error decoding column \"id\": unexpected null");
          AgentInfo a;
          a.id = row.i64(0);
          a.name = row.text_or("name");
          a.description = row.text_or("description");
          a.instructions = row.text_or("instructions");
          a.model = row.text_or("model");
          a.domain = row.text_or("domain");
          a.version = row.text_or("version");
          a.code = row.opt_text("code");
          return a;
        });
    if (!agents) return fail(agents.error());
    for (auto& a : *agents) {
      auto names = backend::query_all(
          c, "SELECT t.name FROM tools t \n             JOIN agent_tools at ON t.id = at.tool_id \n             WHERE at.agent_id = ?",
          {a.id}, [](const db::Row& row) -> Result<std::string> { return row.text(0); });
      if (!names) return fail(names.error());
      a.tools = std::move(*names);
    }
    return agents;
  });
}

Result<std::vector<Tool>> load_supervisor_tools(const DbHandle& db, int64_t supervisor_id) {
  return db.pool->with([&](db::Connection& c) {
    return backend::query_all(
        c,
        "SELECT DISTINCT t.id, t.name, t.description, CAST(t.code AS TEXT) as code, t.language, t.script_path, "
        "t.required_intent, t.safety_level, t.version \n         FROM tools t\n         JOIN agent_tools at ON t.id = "
        "at.tool_id\n         JOIN supervisor_agents sa ON at.agent_id = sa.agent_id\n         WHERE sa.supervisor_id "
        "= ?",
        {supervisor_id}, [](const db::Row& row) -> Result<Tool> {
          Tool t;
          t.id = row.i64(0);
          t.name = row.text_or("name");
          t.description = row.opt_text("description").value_or("");
          t.code = row.opt_text("code");
          t.language = row.opt_text("language");
          t.script_path = row.opt_text("script_path");
          t.required_intent = row.opt_text("required_intent");
          t.safety_level = row.opt_text("safety_level").value_or("standard");
          t.version = row.opt_text("version");
          return t;
        });
  });
}

}  // namespace kelvarin::dispatcher
