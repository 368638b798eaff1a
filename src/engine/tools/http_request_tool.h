#pragma once
// http_request: any HTTP request a model asks for, answered as a small JSON report.
#include <string>

#include "engine/tools/tool_call.h"
#include "engine/tools/tool_error.h"
#include "support/json.h"

namespace kelvarin {

//! Answers {"status","ok","url","content_type","body"} as compact JSON; the body is the response
//! text cleaned by html_to_text and cut to 6000 characters.
ToolResult<std::string> http_request(const Json& input, const ToolCallOptions& options = {});

}  // namespace kelvarin
