#pragma once
// The answer of one supervisor run for one step, its compact JSON form for the trace, and its
// rendering into the Markdown reply.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

struct SupervisorResult {
  std::string status;  //!< "completed", "unverified", "failed", "blocked" or the model's own text
  std::string summary;
  std::vector<std::string> evidence;   //!< plain texts, or compact JSON of structured items
  std::vector<std::string> artifacts;  //!< paths, links, notes, or "chart"
  bool verified = false;
  bool hide_evidence = false;  //!< the supervisor's own setting, never the model's
  std::optional<std::string> error;
  std::string raw_response;  //!< the text the record was made from
  //! Set when the step ends the run without completing it: "awaiting_approval" for a desktop
  //! action held for the user, "stopped" for one that an emergency stop or a pause ended.
  std::optional<std::string> ends_run_as;

  bool operator==(const SupervisorResult&) const = default;
};

//! Compact JSON with all eight keys in field order; an absent error is null. For the trace only.
std::string write_supervisor_result(const SupervisorResult& result);

//! The Markdown reply made from a result: the screenshot form when an artifact or evidence entry
//! names an image file that exists, else the report form with sources, artifacts, warning and error.
std::string render_supervisor_result(const SupervisorResult& result);
//! The image path that one artifact or evidence entry names, if any.
std::optional<std::string> find_image_paths(std::string_view text);
//! One evidence-like entry as a Markdown link, a titled line, or unchanged.
std::string format_evidence_item(std::string_view text);
//! One Markdown item per artifact, in order.
std::vector<std::string> format_artifact_images(const std::vector<std::string>& artifacts);

}  // namespace kelvarin
