#pragma once
// The answer of one supervisor run for one step.
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

struct SupervisorResult {
  std::string status;  //!< "completed", "unverified", "failed", "blocked" or the model's own text
  std::string summary;
  std::vector<std::string> evidence;
  std::vector<std::string> artifacts;
  bool verified = false;
  bool hide_evidence = false;
  std::optional<std::string> error;
  std::string raw_response;
};

//! The Markdown reply made from a result.
std::string render_supervisor_result(const SupervisorResult& result);

}  // namespace kelvarin
