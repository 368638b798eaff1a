#pragma once
// Summaries of the desktop tool's JSON answers for the native fast paths: evidence lines,
// artifact paths and one sentence. Every builder falls back to fixed texts when the answer is
// not one JSON document.
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::dispatcher {

struct FastPathSummary {
  std::vector<std::string> evidence;
  std::vector<std::string> artifacts;
  std::string summary;
};

struct UiaInteractionSummary {
  FastPathSummary summary;
  bool verified = false;
};

struct UiaMissSummary {
  std::vector<std::string> evidence;
  std::string summary;
  std::string error;
};

FastPathSummary screenshot_result(std::string_view output);
FastPathSummary summarize_accessibility(std::string_view output);
UiaInteractionSummary summarize_uia_interaction(std::string_view output);
//! Reads the report that follows "UIA_BLOCKED:" in a failed element action.
UiaMissSummary describe_uia_miss(std::string_view report);
FastPathSummary launch_summary(std::string_view output);
FastPathSummary summarize_process_list(std::string_view output);
FastPathSummary summarize_file_search(std::string_view output);
FastPathSummary summarize_browser_state(std::string_view output);

}  // namespace kelvarin::dispatcher
