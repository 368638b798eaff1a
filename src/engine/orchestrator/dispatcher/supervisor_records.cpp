/*
 * Reads one domain's supervisor row through the database pool, keeping a failed query apart from a
 * domain without a supervisor.
 */
#include "engine/orchestrator/dispatcher/supervisor_records.h"

#include "backend/query.h"

namespace kelvarin::dispatcher {

// The query has no ORDER BY, and only the first row is used if several share the domain.
Result<std::optional<Supervisor>> lookup_supervisor(const DbHandle& db, const std::string& domain) {
  return db.pool->with([&](db::Connection& c) -> Result<std::optional<Supervisor>> {
    auto rows = backend::query_all(
        c,
        "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
        "bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, "
        "report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords FROM supervisors WHERE domain = ? AND id IS NOT NULL",
        {domain}, read_supervisor_row);
    if (!rows) return fail(rows.error());
    // No row is a success holding an empty optional.
    if (rows->empty()) return std::optional<Supervisor>();
    return std::optional<Supervisor>(std::move(rows->front()));
  });
}

}  // namespace kelvarin::dispatcher
