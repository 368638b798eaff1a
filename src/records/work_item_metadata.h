#pragma once
// What the latest run of a work item left behind, kept as JSON in `work_items.metadata_json`.
// Every field is optional; a reader that fails is treated by its callers as the empty record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace kelvarin {

struct WorkItemRuntimeMetadata {
  std::optional<int64_t> latest_run_id;
  std::optional<std::string> latest_run_status;
  std::optional<std::vector<int64_t>> latest_artifact_ids;  //!< newest first; empty differs from absent
  std::optional<std::string> latest_response_excerpt;
  std::optional<std::string> last_executed_at;  //!< plain text, not parsed as a time

  bool operator==(const WorkItemRuntimeMetadata&) const = default;
};

//! Reads one record from a whole text (only whitespace around it).
Result<WorkItemRuntimeMetadata> read_work_item_runtime_metadata(std::string_view text);
//! The stored form: compact JSON with all five keys in field order, absent fields as null.
std::string write_work_item_runtime_metadata(const WorkItemRuntimeMetadata& metadata);

}  // namespace kelvarin
