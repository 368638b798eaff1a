#include "backend/supervisors.h"

#include "backend/rows_without_id.h"

#include "backend/agents.h"
#include "backend/models.h"
#include "backend/query.h"
#include "backend/tools.h"

namespace kelvarin {

using backend::flag;
using backend::opt;

Result<std::vector<Supervisor>> list_supervisors(const DbHandle& db) {
  return db.pool->with([&](db::Connection& c) {
    // A row without an id cannot be read as a supervisor; the rest of the table still works.
    backend::warn_rows_without_id(c, "supervisors");
    return backend::query_all(
        c,
        "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
        "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, "
        "skip_fast_path_if_artifacts, artifact_fast_path_keywords FROM supervisors WHERE id IS NOT NULL",
        {}, read_supervisor_row);
  });
}

Result<std::vector<AgentInfo>> list_supervisor_agents(const DbHandle& db, int64_t supervisor_id) {
  return db.pool->with([&](db::Connection& c) {
    return backend::query_agents(c,
                                 "SELECT a.id, a.name, a.description, a.instructions, a.model, a.domain, a.version, "
                                 "CAST(a.code AS TEXT) as code \n         FROM agents a\n         JOIN supervisor_agents "
                                 "sa ON a.id = sa.agent_id\n         WHERE sa.supervisor_id = ?",
                                 {supervisor_id});
  });
}

Result<std::vector<Tool>> list_supervisor_tools(const DbHandle& db, int64_t supervisor_id) {
  return backend::query_all(
      db,
      "SELECT DISTINCT t.id, t.name, t.description, CAST(t.code AS TEXT) as code, t.language, t.script_path, "
      "t.required_intent, t.safety_level, t.version \n         FROM tools t\n         JOIN agent_tools at ON t.id = "
      "at.tool_id\n         JOIN supervisor_agents sa ON at.agent_id = sa.agent_id\n         WHERE sa.supervisor_id = ?",
      {supervisor_id}, tool_from_row);
}

Result<int64_t> create_supervisor(const DbHandle& db, const std::string& name, const std::string& description,
                                  const std::string& domain) {
  const int64_t id = next_id(db);
  const std::string model = resolve_model(db, "default_chat_model", std::nullopt, "qwen2.5:7b-instruct");
  auto r = backend::execute(
      db,
      "INSERT INTO supervisors (id, name, description, domain, model, version, instructions, code, bypass_synthesizer, "
      "fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, name, description, domain, model, std::string("1.0.0"), std::string(), std::string(), flag(false),
       db::Null{}, db::Null{}, int64_t{0}, flag(false), std::string("detailed")});
  if (!r) return fail(r.error());
  return id;
}

Result<void> update_supervisor(const DbHandle& db, const Supervisor& s) {
  return backend::execute(
      db,
      "UPDATE supervisors SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, version = ?, code = "
      "?, bypass_synthesizer = ?, fast_path_keywords = ?, verification_agent_id = ?, routing_priority = ?, "
      "hide_evidence = ?, report_style = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
      {s.name, opt(s.description), opt(s.instructions), opt(s.model), s.domain, opt(s.version), opt(s.code),
       flag(s.bypass_synthesizer), opt(s.fast_path_keywords), opt(s.verification_agent_id),
       int64_t{s.routing_priority}, flag(s.hide_evidence), opt(s.report_style), s.id});
}

Result<void> delete_supervisor(const DbHandle& db, int64_t supervisor_id) {
  return backend::execute(db, "DELETE FROM supervisors WHERE id = ?", {supervisor_id});
}

Result<void> add_supervisor_agent(const DbHandle& db, int64_t supervisor_id, int64_t agent_id) {
  const int64_t id = next_id(db);
  return backend::execute(db, "INSERT OR IGNORE INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
                          {id, supervisor_id, agent_id});
}

Result<void> remove_supervisor_agent(const DbHandle& db, int64_t supervisor_id, int64_t agent_id) {
  return backend::execute(db, "DELETE FROM supervisor_agents WHERE supervisor_id = ? AND agent_id = ?",
                          {supervisor_id, agent_id});
}

}  // namespace kelvarin
