#pragma once
// The supervisor's final answer read into a SupervisorResult, and the builders of every other
// result the dispatcher returns.
#include <string>
#include <vector>

#include "engine/orchestrator/supervisor_result.h"

namespace kelvarin {

std::string extract_chart_payload(std::string text);
SupervisorResult parse_supervisor_result(std::string text, bool hide_evidence);
SupervisorResult failed_result(std::string summary, std::string error, std::string raw_response);
SupervisorResult blocked_result(std::string summary, std::vector<std::string> evidence, std::string error,
                                std::string raw_response);
SupervisorResult completed_result(std::string summary, std::vector<std::string> evidence,
                                  std::vector<std::string> artifacts, bool verified, bool hide_evidence,
                                  std::string raw_response);

}  // namespace kelvarin
