#pragma once
// Artifacts and work items that the user selected as context for a request. Each travels as
// compact JSON on a marker line of the request text: "[[ARTIFACT_REF:" + JSON + "]]".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/marker_lines.h"
#include "support/error.h"

namespace kelvarin {

class JsonSource;
struct JsonValue;
struct Artifact;
struct WorkItem;

struct ArtifactReference {
  int64_t id = 0;
  std::string label;
  std::string kind;
  std::optional<std::string> domain;
  std::optional<std::string> file_path;
  std::optional<std::string> content_type;
  std::optional<std::string> content_excerpt;  //!< first 48 words of the content

  bool operator==(const ArtifactReference&) const = default;
};

struct WorkItemReference {
  int64_t id = 0;
  std::string title;
  std::optional<std::string> brief;
  std::string status;
  std::string surface_kind;
  std::optional<std::string> assigned_domain;
  std::string prompt;

  bool operator==(const WorkItemReference&) const = default;
};

Result<ArtifactReference> read_artifact_reference(const JsonSource& source, const JsonValue& value);
Result<WorkItemReference> read_work_item_reference(const JsonSource& source, const JsonValue& value);
//! Read one record from a whole text (only whitespace around it).
Result<ArtifactReference> read_artifact_reference(std::string_view text);
Result<WorkItemReference> read_work_item_reference(std::string_view text);

//! Compact JSON, keys in field order, absent fields as null.
std::string write_artifact_reference(const ArtifactReference& ref);
std::string write_work_item_reference(const WorkItemReference& ref);
//! "[" + records separated by "," + "]" (as stored in trace event details).
std::string write_work_item_reference_list(const std::vector<WorkItemReference>& refs);

//! The first 48 whitespace-separated words joined by single blanks; absent without content.
std::optional<std::string> content_excerpt(const std::optional<std::string>& content);
ArtifactReference artifact_reference_from(const Artifact& artifact);
WorkItemReference work_item_reference_from(const WorkItem& item);

//! "[[ARTIFACT_REF:" + JSON + "]]" and "[[WORK_ITEM_REF:" + JSON + "]]".
std::string artifact_reference_line(const ArtifactReference& ref);
std::string work_item_reference_line(const WorkItemReference& ref);
//! The request text of a message: the typed text unchanged when nothing is selected; otherwise
//! the trimmed text, a blank line, "ARTIFACT_CONTEXT:" with one line per artifact, and, after
//! another blank line, "WORK_ITEM_CONTEXT:" with the work item's line.
std::string build_work_item_context(std::string_view text, const std::vector<Artifact>& artifacts,
                                    const WorkItem* work_item);

}  // namespace kelvarin
