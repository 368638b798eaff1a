#pragma once
// Recognisers of the plain desktop requests that one desktop-tool call answers without a model.
// Each reads the goal and the task lower-cased and joined by one blank, and holds only on the
// domains "desktop" and "computer".
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::dispatcher {

bool is_screenshot_request(std::string_view goal, std::string_view task, std::string_view domain);
bool is_accessibility_request(std::string_view goal, std::string_view task, std::string_view domain);
//! "type_text", "focus_element", "invoke_element" or nothing.
std::optional<std::string> is_uia_interaction_request(std::string_view goal, std::string_view task,
                                                      std::string_view domain);
bool is_app_launch_request(std::string_view goal, std::string_view task, std::string_view domain);
bool is_process_list_request(std::string_view goal, std::string_view task, std::string_view domain);
bool is_file_search_request(std::string_view goal, std::string_view task, std::string_view domain);
bool is_browser_state_request(std::string_view goal, std::string_view task, std::string_view domain);

}  // namespace kelvarin::dispatcher
