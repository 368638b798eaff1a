#pragma once
// Artifacts: outputs recorded by the steps of a run, kept with their conversation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

Result<int64_t> save_artifact(const DbHandle& db, int64_t conversation_id, std::optional<int64_t> execution_run_id,
                              const std::optional<std::string>& domain, const std::optional<std::string>& step_text,
                              const std::string& kind, const std::string& label,
                              const std::optional<std::string>& content, const std::optional<std::string>& file_path,
                              const std::optional<std::string>& content_type,
                              const std::optional<std::string>& metadata_json);
//! The artifact of that id (of any conversation), or nullopt.
Result<std::optional<Artifact>> get_artifact(const DbHandle& db, int64_t artifact_id);
//! The newest artifacts of a conversation; at least one row is asked for.
Result<std::vector<Artifact>> list_artifacts(const DbHandle& db, int64_t conversation_id, int64_t limit);
//! Every artifact of a run, newest first.
Result<std::vector<Artifact>> list_run_artifacts(const DbHandle& db, int64_t execution_run_id);

}  // namespace kelvarin
