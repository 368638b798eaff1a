#pragma once
// The supervisor's final answer read into a SupervisorResult, and the builders of every other
// result the dispatcher returns.
#include <string>
#include <vector>

#include "engine/orchestrator/supervisor_result.h"
#include "support/json_fwd.h"

namespace kelvarin {

//! The part of a final reply to read: the words before a chart marker when there are any, else
//! the text from the marker on; the text unchanged without a marker.
std::string extract_chart_payload(std::string text);
//! Never fails: an empty reply, a chart, a JSON object (also inside a code fence), or a
//! best-effort reading that keeps a prose answer as the summary.
SupervisorResult parse_supervisor_result(std::string text, bool hide_evidence);
//! One element of the model's "evidence" or "artifacts": a string's text, else compact JSON.
std::string result_entry_text(const Json& item);

SupervisorResult failed_result(std::string summary, std::string error, std::string raw_response);
SupervisorResult blocked_result(std::string summary, std::vector<std::string> evidence, std::string error,
                                std::string raw_response);
SupervisorResult completed_result(std::string summary, std::vector<std::string> evidence,
                                  std::vector<std::string> artifacts, bool verified, bool hide_evidence,
                                  std::string raw_response);

}  // namespace kelvarin
