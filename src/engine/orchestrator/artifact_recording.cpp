/*
 * Turns the outputs listed in a step's result into artifact rows and sums them up in one trace
 * event. Entries are classified, labelled and saved one by one, so a failed save does not stop the
 * rest. The event is built from the saved rows alone, and the caller's sequence is used only for
 * it.
 */
#include "engine/orchestrator/artifact_recording.h"

#include <set>

#include "backend/artifacts.h"
#include "engine/orchestrator/artifact_kind.h"
#include "engine/orchestrator/trace.h"
#include "platform/open_path.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

int record_step_artifacts(const DbHandle& db, int64_t& sequence, const SupervisorResult& result,
                          const ArtifactStep& step) {
  std::set<std::string> seen;
  Json recorded = Json::array();
  for (const std::string& entry : result.artifacts) {
    std::string value = text::trim(entry);
    // The set holds trimmed values, so " a.png" and "a.png" count as one. A value enters it before
    // the save, so a repeat of one that failed is not tried again.
    if (value.empty() || !seen.insert(value).second) continue;
    const ArtifactKind kind = infer_artifact_kind(value);
    const std::string label = artifact_label(kind.kind, step.step, value);
    // A path from the reply is kept only when it names a file or folder that "Open" may open.
    const bool is_file = (kind.kind == "image" || kind.kind == "file") && !not_openable(value);
    Json metadata = Json::object();
    metadata["source"] = "supervisor_result";
    metadata["domain"] = step.domain;
    metadata["step_text"] = step.step;
    metadata["raw_value"] = value;
    // For an openable path the content is the step's result text and the path is passed
    // separately; otherwise the value itself is the content, though the kind stays as inferred.
    auto saved = save_artifact(db, step.conversation_id, step.run_id, step.domain, step.step, kind.kind, label,
                               is_file ? step.step_result_text : value,
                               is_file ? std::optional<std::string>(value) : std::nullopt, kind.content_type,
                               to_compact(metadata));
    if (!saved) {
      log::warn("Failed to persist artifact '{}': {}", value, saved.error().to_string());
      continue;
    }
    recorded.push_back(Json{{"kind", kind.kind}, {"label", label}, {"value", value}});
  }
  const int count = static_cast<int>(recorded.size());
  // Zero also covers a step whose saves all failed: no event is written then.
  if (count == 0) return 0;
  Json details = Json::object();
  details["count"] = count;
  details["artifacts"] = std::move(recorded);
  log_run_event(step.run_id, db, sequence, "artifacts_recorded", "completed",
                {.domain = step.domain,
                 .step_text = step.step,
                 .message = "Recorded " + std::to_string(count) + " artifacts for this step.",
                 .details = to_compact(details)});
  return count;
}

}  // namespace kelvarin
