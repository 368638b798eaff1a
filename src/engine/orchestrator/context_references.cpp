/*
 * Separates the marker lines in a request from the rest of its text, and renders references as
 * bulleted text sections. Extraction fills a query and two lists; the formatters take such lists
 * and give one entry per reference under a heading. The two halves share no state, so either can
 * be used alone.
 */
#include "engine/orchestrator/context_references.h"

#include "records/marker_lines.h"
#include "support/text.h"

namespace kelvarin {

namespace {

void add_optional(std::vector<std::string>& parts, const char* label, const std::optional<std::string>& value) {
  if (value && !text::is_blank(*value)) parts.push_back(label + *value);
}

}  // namespace

ExtractedContext extract_context_references(std::string_view text) {
  ExtractedContext out;
  std::string kept;
  bool first = true;
  for (const auto line : split_message_lines(text)) {
    // Trimmed only for the tests: a kept line is added as it came, so indentation inside the query
    // survives.
    const std::string t = text::trim(line);
    if (is_context_header(t)) continue;
    if (auto body = marker_body(t, kArtifactRefPrefix)) {
      // The line is consumed whether or not its reference can be read; an unreadable one adds
      // nothing to the list and does not return to the query.
      if (auto ref = read_artifact_reference(*body)) out.artifacts.push_back(std::move(*ref));
      continue;
    }
    if (auto body = marker_body(t, kWorkItemRefPrefix)) {
      if (auto ref = read_work_item_reference(*body)) out.work_items.push_back(std::move(*ref));
      continue;
    }
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  out.query = text::trim(kept);
  return out;
}

std::string format_artifact_entry(const ArtifactReference& a) {
  // These fields appear even when empty, optional ones only when not blank: "- Artifact #7 |
  // label=notes | kind=file | path=/tmp/n.txt".
  std::vector<std::string> parts = {"Artifact #" + std::to_string(a.id), "label=" + a.label, "kind=" + a.kind};
  add_optional(parts, "domain=", a.domain);
  add_optional(parts, "path=", a.file_path);
  add_optional(parts, "content_type=", a.content_type);
  add_optional(parts, "excerpt=", a.content_excerpt);
  return "- " + text::join(parts, " | ");
}

std::string format_selected_artifacts(const std::vector<ArtifactReference>& artifacts) {
  if (artifacts.empty()) return {};
  std::vector<std::string> lines;
  for (const auto& a : artifacts) lines.push_back(format_artifact_entry(a));
  return "SELECTED ARTIFACTS:\n" + text::join(lines, "\n");
}

std::string format_work_item_entry(const WorkItemReference& w) {
  std::vector<std::string> parts = {"WorkItem #" + std::to_string(w.id), "title=" + w.title, "status=" + w.status,
                                    "surface=" + w.surface_kind, "prompt=" + w.prompt};
  add_optional(parts, "assigned_domain=", w.assigned_domain);
  add_optional(parts, "brief=", w.brief);
  return "- " + text::join(parts, " | ");
}

std::string format_active_work_items(const std::vector<WorkItemReference>& work_items) {
  // No items give an empty string, so the heading does not stand alone.
  if (work_items.empty()) return {};
  std::vector<std::string> lines;
  for (const auto& w : work_items) lines.push_back(format_work_item_entry(w));
  return "ACTIVE WORK ITEMS:\n" + text::join(lines, "\n");
}

}  // namespace kelvarin
