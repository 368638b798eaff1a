#pragma once
// stealth_browse: one page fetched with a browser user agent and reported as plain text.
#include <string>
#include <string_view>
#include <vector>

#include "engine/tools/tool_call.h"
#include "engine/tools/tool_error.h"
#include "support/json.h"

namespace kelvarin {

//! Up to 10 absolute, double-quoted image addresses of a page, in page order, without those
//! that hold "favicon", "pixel", "logo" or "icon".
std::vector<std::string> extract_page_images(std::string_view html);

//! The report: "URL: ", "Status: ", "Title: ", the visual assets and the page content.
ToolResult<std::string> stealth_browse(const Json& input, const ToolCallOptions& options = {});

}  // namespace kelvarin
