#pragma once
// The artifact and work-item references that travel inside a request as marker lines.
#include <string>
#include <string_view>
#include <vector>

#include "records/context_refs.h"

namespace kelvarin {

struct ExtractedContext {
  std::string query;  //!< the request without header and readable reference lines, trimmed
  std::vector<ArtifactReference> artifacts;
  std::vector<WorkItemReference> work_items;
};

ExtractedContext extract_context_references(std::string_view text);
std::string format_artifact_entry(const ArtifactReference& artifact);
std::string format_selected_artifacts(const std::vector<ArtifactReference>& artifacts);
std::string format_work_item_entry(const WorkItemReference& work_item);
std::string format_active_work_items(const std::vector<WorkItemReference>& work_items);

}  // namespace kelvarin
