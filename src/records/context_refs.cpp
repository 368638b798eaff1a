/*
 * Builds the context part of a request: a stored artifact or work item is copied into a small
 * reference, written as compact JSON and wrapped in a marker. build_work_item_context drives that
 * chain for the selected items and puts the result after the typed text. The readers go the other
 * way, from JSON back to a reference, so their keys have to stay in step with the writers' keys.
 */
#include "records/context_refs.h"

#include <array>

#include "records/rows.h"
#include "support/json.h"
#include "support/json_or_null.h"
#include "support/json_reader.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// A limit on words, not on bytes: long words still make a long excerpt.
constexpr size_t kExcerptWords = 48;

Json optional_text(const std::optional<std::string>& s) { return json_or_null(s); }

}  // namespace

Result<ArtifactReference> read_artifact_reference(const JsonSource& source, const JsonValue& value) {
  ArtifactReference r;
  // The flag is false for the four members that are std::optional and true for the rest; a member
  // that changes its type needs its flag and reader changed too.
  const std::array<JsonField, 7> fields{{
      {"id", true, json_into(source, r.id, read_i64)},
      {"label", true, json_into(source, r.label, read_string)},
      {"kind", true, json_into(source, r.kind, read_string)},
      {"domain", false, json_into(source, r.domain, read_optional_string)},
      {"file_path", false, json_into(source, r.file_path, read_optional_string)},
      {"content_type", false, json_into(source, r.content_type, read_optional_string)},
      {"content_excerpt", false, json_into(source, r.content_excerpt, read_optional_string)},
  }};
  if (auto ok = read_struct(source, value, "ArtifactReference", fields); !ok)
    return tl::unexpected(std::move(ok.error()));
  return r;
}

Result<WorkItemReference> read_work_item_reference(const JsonSource& source, const JsonValue& value) {
  WorkItemReference r;
  // Only `brief` and `assigned_domain` carry a false flag, matching the two optional members.
  const std::array<JsonField, 7> fields{{
      {"id", true, json_into(source, r.id, read_i64)},
      {"title", true, json_into(source, r.title, read_string)},
      {"brief", false, json_into(source, r.brief, read_optional_string)},
      {"status", true, json_into(source, r.status, read_string)},
      {"surface_kind", true, json_into(source, r.surface_kind, read_string)},
      {"assigned_domain", false, json_into(source, r.assigned_domain, read_optional_string)},
      {"prompt", true, json_into(source, r.prompt, read_string)},
  }};
  if (auto ok = read_struct(source, value, "WorkItemReference", fields); !ok)
    return tl::unexpected(std::move(ok.error()));
  return r;
}

Result<ArtifactReference> read_artifact_reference(std::string_view text) {
  // The reader's name is overloaded, so the lambda picks the form that takes a source and a value.
  return read_json_text<ArtifactReference>(
      text, [](const JsonSource& s, const JsonValue& v) { return read_artifact_reference(s, v); });
}

Result<WorkItemReference> read_work_item_reference(std::string_view text) {
  return read_json_text<WorkItemReference>(
      text, [](const JsonSource& s, const JsonValue& v) { return read_work_item_reference(s, v); });
}

std::string write_artifact_reference(const ArtifactReference& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["label"] = r.label;
  j["kind"] = r.kind;
  j["domain"] = optional_text(r.domain);
  j["file_path"] = optional_text(r.file_path);
  j["content_type"] = optional_text(r.content_type);
  j["content_excerpt"] = optional_text(r.content_excerpt);
  return to_compact(j);
}

std::string write_work_item_reference(const WorkItemReference& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["title"] = r.title;
  j["brief"] = optional_text(r.brief);
  j["status"] = r.status;
  j["surface_kind"] = r.surface_kind;
  j["assigned_domain"] = optional_text(r.assigned_domain);
  j["prompt"] = r.prompt;
  return to_compact(j);
}

template <typename T, typename Writer>
static std::string write_list(const std::vector<T>& items, Writer writer) {
  // The items are already JSON text, so they are strung together without being parsed again: two
  // items give "[a,b]", none gives "[]".
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += writer(items[i]);
  }
  out += ']';
  return out;
}

std::string write_work_item_reference_list(const std::vector<WorkItemReference>& refs) {
  return write_list(refs, [](const WorkItemReference& r) { return write_work_item_reference(r); });
}

std::optional<std::string> content_excerpt(const std::optional<std::string>& content) {
  if (!content) return std::nullopt;
  std::vector<std::string> words = text::split_whitespace(*content);
  // With 60 words the first 48 stay, with 48 or fewer all do. Nothing in the text marks that it
  // was cut.
  if (words.size() > kExcerptWords) words.resize(kExcerptWords);
  return text::join(words, " ");
}

ArtifactReference artifact_reference_from(const Artifact& artifact) {
  ArtifactReference r;
  r.id = artifact.id;
  r.label = artifact.label;
  r.kind = artifact.kind;
  r.domain = artifact.domain;
  r.file_path = artifact.file_path;
  r.content_type = artifact.content_type;
  // The one field that is not copied as it stands: the reference carries the shortened content,
  // which keeps a large artifact from filling the request.
  r.content_excerpt = content_excerpt(artifact.content);
  return r;
}

WorkItemReference work_item_reference_from(const WorkItem& item) {
  WorkItemReference r;
  r.id = item.id;
  r.title = item.title;
  r.brief = item.brief;
  r.status = item.status;
  r.surface_kind = item.surface_kind;
  r.assigned_domain = item.assigned_domain;
  r.prompt = item.prompt;
  return r;
}

std::string artifact_reference_line(const ArtifactReference& ref) {
  // JSON escapes line breaks inside strings, so a label or an excerpt with several lines still
  // gives a single marker line.
  return std::string(kArtifactRefPrefix) + write_artifact_reference(ref) + std::string(kMarkerSuffix);
}

std::string work_item_reference_line(const WorkItemReference& ref) {
  return std::string(kWorkItemRefPrefix) + write_work_item_reference(ref) + std::string(kMarkerSuffix);
}

// Collects up to two blocks, artifacts first, and joins them to the text at the end. The order of
// the artifacts is the order of the vector, and duplicates are not removed.
std::string build_work_item_context(std::string_view text, const std::vector<Artifact>& artifacts,
                                    const WorkItem* work_item) {
  std::vector<std::string> blocks;
  if (!artifacts.empty()) {
    std::string block(kArtifactContextHeader);
    for (const Artifact& artifact : artifacts)
      block += "\n" + artifact_reference_line(artifact_reference_from(artifact));
    blocks.push_back(std::move(block));
  }
  // A null pointer means that no work item is selected; the block is then left out, header
  // included.
  if (work_item) {
    blocks.push_back(std::string(kWorkItemContextHeader) + "\n" +
                     work_item_reference_line(work_item_reference_from(*work_item)));
  }
  if (blocks.empty()) return std::string(text);
  // The text " Sum up \n" with one artifact and a work item gives "Sum up", a blank line, the
  // artifact block, a blank line and the work item block.
  return text::trim(text) + "\n\n" + text::join(blocks, "\n\n");
}

}  // namespace kelvarin
