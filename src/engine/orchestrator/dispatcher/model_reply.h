#pragma once
// Reading the supervisor model's reply: a tool call as `read_written_call` finds one (any form,
// fenced or wrapped in prose) is taken; anything else is the final answer.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin::dispatcher {

struct ToolInvocation {
  std::string tool;           //!< exactly as written
  Json written_input;         //!< the "input" member as written; null when absent
  Json input;                 //!< the normalised input the tool receives
  size_t calls_in_reply = 1;  //!< every call the reply wrote; only the first one runs
};

//! The tool call in a trimmed reply, or nothing when the reply is a final answer.
std::optional<ToolInvocation> read_tool_invocation(std::string_view trimmed_reply);
//! A string input holding one JSON value becomes that value; any other string becomes
//! {"input": string}; absent becomes null; other values stay.
Json normalize_invocation_input(const Json* input_member);
//! The reply's longest beginning of at most 500 bytes that ends on a character boundary.
std::string_view reply_preview(std::string_view trimmed_reply);

//! Fed back when the model wrote chart markup by hand instead of calling the charting tool.
extern const char* const kManualChartOverride;

}  // namespace kelvarin::dispatcher
