/*
 * Stores supervisors and their links to agents, and answers routing questions about them by domain
 * or by tool name. Reads select columns by name and pass each row to a decoder; tools and agents
 * are reached through the link tables supervisor_agents and agent_tools. Creating a supervisor or
 * a link draws the new id before the insert runs. Changes to a link check both ends and write in
 * one transaction.
 */
#include "backend/supervisors.h"

#include "backend/row_decoders.h"
#include "backend/rows_without_id.h"

#include "backend/agents.h"
#include "backend/models.h"
#include "backend/desktop_acting.h"
#include "backend/query.h"
#include "backend/tools.h"

namespace kelvarin {

using backend::flag;
using backend::opt;

namespace {
// Ends at the table name so that callers can append their own WHERE. The cast turns code into TEXT
// even when it is stored as a blob, since the field readers check the storage class; the alias
// keeps the column name the decoder looks for.
constexpr const char* kSupervisorColumns =
    "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
    "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, "
    "skip_fast_path_if_artifacts, artifact_fast_path_keywords FROM supervisors";
}  // namespace

Result<std::vector<Supervisor>> list_supervisors(const DbHandle& db) {
  return db.pool->with([&](db::Connection& c) {
    // A row without an id cannot be read as a supervisor; the rest of the table still works.
    backend::warn_rows_without_id(c, "supervisors");
    return backend::query_all(c, std::string(kSupervisorColumns) + " WHERE id IS NOT NULL", {}, read_supervisor_row);
  });
}

Result<std::optional<Supervisor>> find_supervisor_by_domain(const DbHandle& db, const std::string& domain) {
  // The id filter keeps a row with a NULL key from failing the whole lookup in the decoder.
  return backend::query_optional(db, std::string(kSupervisorColumns) + " WHERE domain = ? AND id IS NOT NULL", {domain},
                                 read_supervisor_row);
}

Result<std::vector<ToolOwner>> list_tool_owners(const DbHandle& db, const std::string& tool_name) {
  // The shared column list already ends in its FROM clause, so it is wrapped as the subquery sup
  // and joined to the pairs of supervisor and agent name that hold the tool. A supervisor with two
  // differently named agents holding the tool gives two rows; DISTINCT merges repeated links to
  // the same agent into one. An agent with a NULL name appears with the empty text. The CASE ranks
  // the domains 0, 1 and 2, and names order the rows within a rank.
  return backend::query_all(
      db,
      "SELECT sup.*, owner.agent_name FROM (" + std::string(kSupervisorColumns) +
          " WHERE id IS NOT NULL) sup JOIN (SELECT DISTINCT sa.supervisor_id, COALESCE(a.name, '') AS agent_name "
          "FROM supervisor_agents sa JOIN agents a ON a.id = sa.agent_id JOIN agent_tools at ON at.agent_id = a.id "
          "JOIN tools t ON t.id = at.tool_id WHERE t.name = ?) owner ON owner.supervisor_id = sup.id "
          "ORDER BY CASE sup.domain WHEN 'computer' THEN 0 WHEN 'desktop' THEN 1 ELSE 2 END, sup.name, "
          "owner.agent_name",
      {tool_name}, [](const db::Row& r) -> Result<ToolOwner> {
        // Columns are found by name, so the extra agent_name column does not disturb the
        // supervisor decoder.
        auto supervisor = read_supervisor_row(r);
        if (!supervisor) return fail(supervisor.error());
        return ToolOwner{std::move(*supervisor), r.text_or("agent_name")};
      });
}

Result<std::vector<Supervisor>> list_fast_path_supervisors(const DbHandle& db) {
  // Empty keywords count the same as NULL, so a supervisor with neither list filled is left out.
  // Supervisors of equal routing_priority come in no fixed order, as there is no second sort key.
  return backend::query_all(
      db,
      "SELECT * FROM supervisors WHERE id IS NOT NULL AND ((fast_path_keywords IS NOT NULL AND fast_path_keywords != "
      "'') OR (artifact_fast_path_keywords IS NOT NULL AND artifact_fast_path_keywords != '')) ORDER BY "
      "routing_priority DESC",
      {}, read_supervisor_row);
}

Result<std::optional<std::string>> get_supervisor_report_style(const DbHandle& db, const std::string& domain) {
  // Two optionals are nested here: the outer one is empty when no row matches, the inner one when
  // the column is NULL. Both end up as the same empty answer below.
  auto style = backend::query_optional(db, "SELECT report_style FROM supervisors WHERE domain = ? LIMIT 1", {domain},
                                       [](const db::Row& r) -> Result<std::optional<std::string>> {
                                         if (r.is_null(0)) return std::optional<std::string>();
                                         return std::optional<std::string>(r.text(0));
                                       });
  if (!style) return fail(style.error());
  if (!*style) return std::optional<std::string>();
  return **style;
}

Result<bool> supervisor_bypasses_synthesis(const DbHandle& db, const std::string& domain) {
  auto flag = backend::query_optional(
      db, "SELECT bypass_synthesizer FROM supervisors WHERE domain = ? LIMIT 1", {domain},
      [](const db::Row& r) -> Result<bool> { return r.storage(0) == db::Row::Storage::kInteger && r.i64(0) != 0; });
  if (!flag) return fail(flag.error());
  return flag->value_or(false);
}

Result<std::vector<AgentInfo>> list_supervisor_agents(const DbHandle& db, int64_t supervisor_id) {
  return db.pool->with([&](db::Connection& c) {
    return backend::query_agents(
        c,
        "SELECT a.id, a.name, a.description, a.instructions, a.model, a.domain, a.version, "
        "CAST(a.code AS TEXT) as code \n         FROM agents a\n         JOIN supervisor_agents "
        "sa ON a.id = sa.agent_id\n         WHERE sa.supervisor_id = ?",
        {supervisor_id});
  });
}

Result<std::vector<Tool>> list_supervisor_tools(const DbHandle& db, int64_t supervisor_id) {
  // Two agents of the supervisor that share a tool join to two identical rows, which DISTINCT
  // reduces to one.
  return backend::query_all(
      db,
      "SELECT DISTINCT t.id, t.name, t.description, CAST(t.code AS TEXT) as code, t.language, t.script_path, "
      "t.required_intent, t.safety_level, t.version \n         FROM tools t\n         JOIN agent_tools at ON t.id = "
      "at.tool_id\n         JOIN supervisor_agents sa ON at.agent_id = sa.agent_id\n         WHERE sa.supervisor_id = "
      "?",
      {supervisor_id}, tool_from_row);
}

Result<int64_t> create_supervisor(const DbHandle& db, const std::string& name, const std::string& description,
                                  const std::string& domain) {
  const int64_t id = next_id(db);
  const std::string model = resolve_chat_model(db);
  // The two artifact columns are not named, so a new row takes the table's own defaults for them.
  auto r = backend::execute(
      db,
      "INSERT INTO supervisors (id, name, description, domain, model, version, instructions, code, bypass_synthesizer, "
      "fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, name, description, domain, model, std::string(kDefaultVersion), std::string(), std::string(), flag(false),
       db::Null{}, db::Null{}, int64_t{0}, flag(false), std::string("detailed")});
  if (!r) return fail(r.error());
  return id;
}

Result<int64_t> create_supervisor(const DbHandle& db, const Supervisor& s) {
  const int64_t id = next_id(db);
  // Values are bound by position and must follow the column list: domain and model come before
  // version and instructions here, while update_supervisor uses another order.
  auto r = backend::execute(
      db,
      "INSERT INTO supervisors (id, name, description, domain, model, version, instructions, code, bypass_synthesizer, "
      "fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, "
      "skip_fast_path_if_artifacts, artifact_fast_path_keywords) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?)",
      {id, s.name, opt(s.description), s.domain, opt(s.model), s.version.value_or(std::string(kDefaultVersion)),
       opt(s.instructions), opt(s.code), flag(s.bypass_synthesizer), opt(s.fast_path_keywords),
       opt(s.verification_agent_id), int64_t{s.routing_priority}, flag(s.hide_evidence), opt(s.report_style),
       flag(s.skip_fast_path_if_artifacts), opt(s.artifact_fast_path_keywords)});
  if (!r) return fail(r.error());
  return id;
}

Result<void> update_supervisor(const DbHandle& db, const Supervisor& s) {
  // Instructions, model and domain sit in a different order than in the inserts. Swapping two text
  // values would still bind without an error and store them in the wrong columns. An absent
  // version is passed on as absent, without the default that creation fills in.
  return backend::execute_one(
      db,
      "UPDATE supervisors SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, version = ?, code = "
      "?, bypass_synthesizer = ?, fast_path_keywords = ?, verification_agent_id = ?, routing_priority = ?, "
      "hide_evidence = ?, report_style = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
      {s.name, opt(s.description), opt(s.instructions), opt(s.model), s.domain, opt(s.version), opt(s.code),
       flag(s.bypass_synthesizer), opt(s.fast_path_keywords), opt(s.verification_agent_id), int64_t{s.routing_priority},
       flag(s.hide_evidence), opt(s.report_style), s.id},
      "supervisor", s.id);
}

Result<void> delete_supervisor(const DbHandle& db, int64_t supervisor_id) {
  return backend::execute_one(db, "DELETE FROM supervisors WHERE id = ?", {supervisor_id}, "supervisor", supervisor_id);
}

namespace {

// Both ends of an assignment must be there: the caller named them.
Result<void> require_both(db::Connection& c, int64_t supervisor_id, int64_t agent_id) {
  // The supervisor is checked first, so when both are missing the error is about the supervisor.
  if (auto r = backend::require(c, "SELECT 1 FROM supervisors WHERE id = ?", "supervisor", supervisor_id); !r) return r;
  return backend::require(c, "SELECT 1 FROM agents WHERE id = ?", "agent", agent_id);
}

}  // namespace

Result<void> add_supervisor_agent(const DbHandle& db, int64_t supervisor_id, int64_t agent_id) {
  // An agent a supervisor gains brings its tools along.
  if (desktop_acting()) return fail(ErrorKind::kConflict, kDesktopActingRefusal);
  const int64_t id = next_id(db);
  // The checks and the insert share a transaction, so they act on the same state of the tables.
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    if (auto r = require_both(c, supervisor_id, agent_id); !r) return r;
    // With a unique index on the pair, assigning the same agent twice succeeds and leaves the
    // first link in place; the id drawn for the second call goes unused.
    return backend::execute(c, "INSERT OR IGNORE INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
                            {id, supervisor_id, agent_id});
  });
}

Result<void> remove_supervisor_agent(const DbHandle& db, int64_t supervisor_id, int64_t agent_id) {
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    if (auto r = require_both(c, supervisor_id, agent_id); !r) return r;
    auto removed =
        c.execute("DELETE FROM supervisor_agents WHERE supervisor_id = ? AND agent_id = ?", {supervisor_id, agent_id});
    if (!removed) return fail(removed.error());
    // Both ends are known to exist by now, so zero deleted rows means that the link itself is
    // absent. Removing the same agent twice therefore succeeds once and then gives kNotFound,
    // whereas a repeated add can pass quietly.
    if (*removed == 0)
      return fail(ErrorKind::kNotFound, "agent " + std::to_string(agent_id) + " is not assigned to supervisor " +
                                            std::to_string(supervisor_id));
    return {};
  });
}

}  // namespace kelvarin
