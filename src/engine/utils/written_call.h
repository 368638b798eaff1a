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
//! is read). Nothing when that value is no call or there is none, or when a final answer
//! ({"status"} or {"summary"}) stands in the text as well: the call was shown, not made.
std::optional<WrittenCall> read_written_call(std::string_view answer);

//! Whether a JSON value is a call (or a list of calls) in one of the forms above.
bool is_written_call(const Json& value);
//! The inside of a reply that is one fenced block, or the reply itself.
std::string_view unfenced_reply(std::string_view trimmed);
//! The JSON value a reply opens with, inside its one fenced block if it is one.
std::optional<Json> leading_reply_value(std::string_view trimmed);
//! The value that decides what a reply is: the one it opens with, else the first object, or list
//! of calls, that stands on its own in its text.
std::optional<Json> deciding_reply_value(std::string_view trimmed);

}  // namespace kelvarin
