#pragma once
// The action routes of os_tool, entered from the dispatch with the normalised input.
#include <stop_token>
#include <string>

#include "engine/tools/tool_error.h"

namespace kelvarin::os_tool {

using Answer = ToolResult<std::string>;

//! True when the selector built from `input` has at least one key.
bool selector_test(const Json& input);

// Pointer and key routes (synthesized input).
Answer pointer_click_route(const Json& input, const std::string& action, std::stop_token stop);
Answer move_mouse_route(const Json& input, std::stop_token stop);
Answer keyboard_type_route(const std::string& text, const Json& input, std::stop_token stop);
Answer press_key_route(const Json& input, std::stop_token stop);
Answer hotkey_route(const Json& input, std::stop_token stop);
Answer scroll_route(const Json& input, std::stop_token stop);

// Accessibility routes.
Answer inspect_accessibility_route(const Json& input, std::stop_token stop);
//! `action` is "focus_element", "invoke_element" or "type_text".
Answer run_uia_element_action(const std::string& action, const Json& input, std::stop_token stop);
Answer element_type_text_route(const std::string& text, const Json& input, std::stop_token stop);

// Files, applications, links and waiting.
Answer read_file_route(const Json& input, std::stop_token stop);
Answer open_file_route(const Json& input, std::stop_token stop);
Answer launch_route(const Json& input, std::stop_token stop);
Answer open_url_route(const Json& input, std::stop_token stop);
Answer wait_route(const Json& input, std::stop_token stop);

}  // namespace kelvarin::os_tool
