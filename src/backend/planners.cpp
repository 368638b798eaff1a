/*
 * Stores and reads planners through the backend query helpers, with read_planner_row decoding both
 * reads. Creation first obtains an id and a model, then inserts. Update and delete go through
 * execute_one, which turns a statement that changed no row into a not-found error.
 */
#include "backend/planners.h"

#include "backend/models.h"
#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::opt;

Result<std::vector<Planner>> list_planners(const DbHandle& db) {
  // The decoder accepts code as TEXT or NULL, so the cast lets a BLOB value through; the alias
  // keeps the column name it looks up.
  return backend::query_all(db,
                            "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as "
                            "code FROM planners ORDER BY name ASC, id ASC",
                            {}, read_planner_row);
}

// For "research" this matches the domains "research" and "research_planner". With no ORDER BY, an
// exact match has no precedence over the suffixed one.
Result<std::optional<Planner>> find_domain_planner(const DbHandle& db, const std::string& domain) {
  return backend::query_optional(
      db,
      "SELECT id, name, description, instructions, model, domain, version, code FROM planners WHERE domain = ? OR "
      "domain = ?",
      {domain, domain + "_planner"}, read_planner_row);
}

Result<int64_t> create_planner(const DbHandle& db, const std::string& name, const std::string& description,
                               const std::string& domain) {
  const int64_t id = next_id(db);
  const std::string model = resolve_chat_model(db);
  auto r = backend::execute(
      db,
      "INSERT INTO planners (id, name, description, domain, model, version, instructions, code) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {id, name, description, domain, model, std::string(kDefaultVersion), std::string(), std::string()});
  if (!r) return fail(r.error());
  return id;
}

Result<int64_t> create_planner(const DbHandle& db, const Planner& p) {
  const int64_t id = next_id(db);
  // Only an absent model takes the default; a present but empty one is stored as it is.
  const std::string model = p.model ? *p.model : resolve_chat_model(db);
  auto r = backend::execute(
      db,
      "INSERT INTO planners (id, name, description, domain, model, version, instructions, code) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {id, p.name, backend::opt(p.description), p.domain, model, p.version.value_or(std::string(kDefaultVersion)),
       backend::opt(p.instructions), backend::opt(p.code)});
  if (!r) return fail(r.error());
  return id;
}

Result<void> update_planner(const DbHandle& db, const Planner& p) {
  // Every column is overwritten, and an absent optional becomes NULL, with no default filled in as
  // on creation. Pass the full record, not just the changed fields.
  return backend::execute_one(
      db,
      "UPDATE planners SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, "
      "version = ?, code = ? WHERE id = ?",
      {p.name, opt(p.description), opt(p.instructions), opt(p.model), p.domain, opt(p.version), opt(p.code), p.id},
      "planner", p.id);
}

Result<void> delete_planner(const DbHandle& db, int64_t planner_id) {
  return backend::execute_one(db, "DELETE FROM planners WHERE id = ?", {planner_id}, "planner", planner_id);
}

}  // namespace kelvarin
