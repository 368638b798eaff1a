/*
 * Stores artifacts and reads them back by id, by conversation or by run. The three reads share one
 * SELECT prefix and one row reader, and differ only in the WHERE, ORDER BY and LIMIT text added to
 * it. Both lists are ordered newest first.
 */
#include "backend/artifacts.h"

#include <algorithm>

#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::opt;

namespace {
// Ends with a newline after the table name, so each caller can append its WHERE clause directly. A
// column added here is fetched by all three reads.
constexpr const char* kColumns =
    "SELECT\n            id,\n            conversation_id,\n            execution_run_id,\n            domain,\n"
    "            step_text,\n            kind,\n            label,\n            content,\n            file_path,\n"
    "            content_type,\n            metadata_json,\n            created_at\n         FROM artifacts\n";
}  // namespace

Result<int64_t> save_artifact(const DbHandle& db, int64_t conversation_id, std::optional<int64_t> execution_run_id,
                              const std::optional<std::string>& domain, const std::optional<std::string>& step_text,
                              const std::string& kind, const std::string& label,
                              const std::optional<std::string>& content, const std::optional<std::string>& file_path,
                              const std::optional<std::string>& content_type,
                              const std::optional<std::string>& metadata_json) {
  // The id is taken before the insert and returned only once the insert has succeeded.
  const int64_t id = next_id(db);
  // The eleven values must keep the order of the column list. Absent optionals go through opt, and
  // created_at is not listed, so the table's default fills it.
  auto r = backend::execute(
      db,
      "INSERT INTO artifacts (\n            id,\n            conversation_id,\n            execution_run_id,\n"
      "            domain,\n            step_text,\n            kind,\n            label,\n            content,\n"
      "            file_path,\n            content_type,\n            metadata_json\n        ) VALUES (?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?)",
      {id, conversation_id, opt(execution_run_id), opt(domain), opt(step_text), kind, label, opt(content),
       opt(file_path), opt(content_type), opt(metadata_json)});
  if (!r) return fail(r.error());
  return id;
}

Result<std::optional<Artifact>> get_artifact(const DbHandle& db, int64_t artifact_id) {
  return backend::query_optional(db, std::string(kColumns) + "         WHERE id = ?", {artifact_id}, read_artifact_row);
}

// Artifacts of one step share a second; the id keeps the newest first.
Result<std::vector<Artifact>> list_artifacts(const DbHandle& db, int64_t conversation_id, int64_t limit) {
  // The limit is raised to at least 1: 0 and -5 both ask for one row. SQLite reads a negative
  // LIMIT as no limit at all, which would return the whole conversation.
  return backend::query_all(db,
                            std::string(kColumns) +
                                "         WHERE conversation_id = ?\n         ORDER BY created_at DESC, id DESC\n"
                                "         LIMIT ?",
                            {conversation_id, std::max<int64_t>(limit, 1)}, read_artifact_row);
}

Result<std::vector<Artifact>> list_run_artifacts(const DbHandle& db, int64_t execution_run_id) {
  // No limit applies here. Artifacts saved without a run have no run id to match, so they appear
  // only in the conversation list.
  return backend::query_all(
      db, std::string(kColumns) + "         WHERE execution_run_id = ?\n         ORDER BY created_at DESC, id DESC",
      {execution_run_id}, read_artifact_row);
}

}  // namespace kelvarin
