#pragma once
// Checks that a finished step already holds the desktop tool's native answer (screenshot,
// process list, browser state, file search), so grounding needs no model call.
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace kelvarin {

bool text_has_screenshot(std::string_view text);
bool text_has_process_list(std::string_view text);
bool text_has_browser_state(std::string_view text);
bool text_has_file_search(std::string_view text);
bool total_processes_positive(const Json& object);

//! The texts of a result in scan order: artifacts, evidence, raw_response, summary, then `extra`.
struct ResultTexts {
  const std::vector<std::string>& artifacts;
  const std::vector<std::string>& evidence;
  const std::string& raw_response;
  const std::string& summary;
};
bool any_text(const ResultTexts& r, std::string_view extra, bool (*test)(std::string_view));

}  // namespace kelvarin

namespace kelvarin {

struct SupervisorResult;

// The checks over every text of a result (see ResultTexts for the order) and one extra text.
bool result_has_screenshot(const SupervisorResult& result, std::string_view text);
bool result_has_process_list(const SupervisorResult& result, std::string_view text);
bool result_has_browser_state(const SupervisorResult& result, std::string_view text);
bool result_has_file_search(const SupervisorResult& result, std::string_view text);

}  // namespace kelvarin
