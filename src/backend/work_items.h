#pragma once
// Work items: queued tasks of a conversation with their status and latest run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! The surfaces a work item is made for (the artifact panel's modes).
inline constexpr std::string_view kSurfaceKinds[] = {"summary", "review", "handoff", "compare"};

//! Refuses a surface kind outside kSurfaceKinds.
Result<int64_t> create_work_item(const DbHandle& db, int64_t conversation_id, const std::string& title,
                                 const std::optional<std::string>& brief, const std::string& status,
                                 const std::string& surface_kind, const std::optional<std::string>& assigned_domain,
                                 const std::string& prompt, const std::optional<std::string>& source_artifact_ids_json,
                                 const std::optional<std::string>& metadata_json);
//! Most recently updated first; at least one row is asked for.
Result<std::vector<WorkItem>> list_work_items(const DbHandle& db, int64_t conversation_id, int64_t limit);
//! The work item of that id, or nullopt.
Result<std::optional<WorkItem>> get_work_item(const DbHandle& db, int64_t work_item_id);
Result<void> update_work_item_status(const DbHandle& db, int64_t work_item_id, const std::string& status);
//! Writes status and metadata (NULL when absent), and this process as the run's owner.
Result<void> update_work_item_runtime(const DbHandle& db, int64_t work_item_id, const std::string& status,
                                      const std::optional<std::string>& metadata_json);

}  // namespace kelvarin
