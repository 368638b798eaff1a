/*
 * Stores the work items of a conversation and reads them back, newest change first. An item is
 * created with its status and prompt, and later calls change only its status or its status and
 * metadata. Both kinds of update set updated_at, which moves the item to the front of its
 * conversation's list.
 */
#include "backend/work_items.h"

#include <algorithm>

#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::opt;

Result<int64_t> create_work_item(const DbHandle& db, int64_t conversation_id, const std::string& title,
                                 const std::optional<std::string>& brief, const std::string& status,
                                 const std::string& surface_kind, const std::optional<std::string>& assigned_domain,
                                 const std::string& prompt, const std::optional<std::string>& source_artifact_ids_json,
                                 const std::optional<std::string>& metadata_json) {
  // Checked before an id is taken or a row written. The comparison is exact, so "review" passes
  // and "Review" fails. The message spells the kinds out and has to be kept in step with
  // kSurfaceKinds. The status is stored as given.
  if (std::find(std::begin(kSurfaceKinds), std::end(kSurfaceKinds), surface_kind) == std::end(kSurfaceKinds))
    return fail(ErrorKind::kInvalidInput, "surface_kind must be one of summary, review, handoff, compare");
  const int64_t id = next_id(db);
  auto r = backend::execute(
      db,
      "INSERT INTO work_items (\n            id,\n            conversation_id,\n            title,\n            "
      "brief,\n"
      "            status,\n            surface_kind,\n            assigned_domain,\n            prompt,\n"
      "            source_artifact_ids_json,\n            metadata_json\n        ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?)",
      {id, conversation_id, title, opt(brief), status, surface_kind, opt(assigned_domain), prompt,
       opt(source_artifact_ids_json), opt(metadata_json)});
  if (!r) return fail(r.error());
  return id;
}

// A limit below 1 is raised to 1, so 0 and -5 both ask for one row, while 20 stays 20.
Result<std::vector<WorkItem>> list_work_items(const DbHandle& db, int64_t conversation_id, int64_t limit) {
  return backend::query_all(
      db,
      "SELECT\n            id,\n            conversation_id,\n            title,\n            brief,\n            "
      "status,\n"
      "            surface_kind,\n            assigned_domain,\n            prompt,\n            "
      "source_artifact_ids_json,\n"
      "            metadata_json,\n            created_at,\n            updated_at\n         FROM work_items\n"
      "         WHERE conversation_id = ?\n         ORDER BY updated_at DESC, created_at DESC, id DESC\n         LIMIT "
      "?",
      {conversation_id, std::max<int64_t>(limit, 1)}, read_work_item_row);
}

// Selects the same columns as list_work_items, since both feed read_work_item_row.
Result<std::optional<WorkItem>> get_work_item(const DbHandle& db, int64_t work_item_id) {
  return backend::query_optional(
      db,
      "SELECT id, conversation_id, title, brief, status, surface_kind, assigned_domain, prompt, "
      "source_artifact_ids_json, metadata_json, created_at, updated_at FROM work_items WHERE id = ?",
      {work_item_id}, read_work_item_row);
}

// Leaves metadata_json as stored, unlike update_work_item_runtime.
Result<void> update_work_item_status(const DbHandle& db, int64_t work_item_id, const std::string& status) {
  return backend::execute(
      db, "UPDATE work_items\n         SET status = ?, updated_at = CURRENT_TIMESTAMP\n         WHERE id = ?",
      {status, work_item_id});
}

// Replaces the metadata as a whole, and an absent value stores NULL. A caller that wants to keep
// the old metadata must pass it again or use update_work_item_status.
Result<void> update_work_item_runtime(const DbHandle& db, int64_t work_item_id, const std::string& status,
                                      const std::optional<std::string>& metadata_json) {
  return backend::execute(db,
                          "UPDATE work_items\n         SET status = ?, metadata_json = ?, updated_at = "
                          "CURRENT_TIMESTAMP\n         WHERE id = ?",
                          {status, opt(metadata_json), work_item_id});
}

}  // namespace kelvarin
