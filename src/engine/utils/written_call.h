#pragma once
// Tool calls a model wrote as text where a reply was asked for, in whichever form it wrote them.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin {

//! A tool call the model wrote as text, in whichever form: the tool's name (empty when the form
//! names none) and its input as written (null when absent).
struct WrittenCall {
  std::string tool;
  Json input;
};

//! The one reading of what a tool call is, for every reader of a reply: the answer text's first
//! JSON value that stands on its own decides, whether it is the whole answer, inside a fence (of
//! three backticks or two) or wrapped in prose; it is a call in our form ({"tool", "input"}), the
//! function-call form ({"name", "arguments"}), a tool_calls list or a list of calls (the first one
//! is read). Nothing when that value is no call or there is none.
std::optional<WrittenCall> read_written_call(std::string_view answer);

//! The JSON value a reply opens with, inside its one fenced block if it is one.
std::optional<Json> leading_reply_value(std::string_view trimmed);

}  // namespace kelvarin
