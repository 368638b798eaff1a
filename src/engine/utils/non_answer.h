#pragma once
// Replies that are no answer at all: the model wrote a tool call (as JSON or in its chat
// template's markup) where a reply was asked for, or handed on a whole API response. Shown, they
// would read as a finished answer; the caller uses its fallback or fails with the text below.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin {

enum class NonAnswer { ToolCall, ApiEnvelope };

//! What an answer text (the reply with its reasoning taken out, see `answer_text`) is instead of
//! an answer; nothing for an answer, JSON ones included ({"station":"Brest"} may be what was asked).
std::optional<NonAnswer> non_answer(std::string_view answer);
//! Whether an answer text that was to speak to the user holds JSON meant for the engine instead:
//! a call in any framework's form, a route, a plan step or a supervisor result, whole, cut off or
//! as the first value in prose.
bool is_engine_json(std::string_view answer);
//! The failure text for such a reply.
extern const char* const kEngineJsonText;

//! The failure text for a reply of that kind.
const char* non_answer_text(NonAnswer kind);

}  // namespace kelvarin
