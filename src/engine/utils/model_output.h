#pragma once
// Cleaning of model replies before they are read as JSON: reasoning blocks, code fences, prose
// around the object and a cut-off tail.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin {

//! What a reader does with the answer in a reply: acts on it (a tool call, a plan, a step list, a
//! route) or only shows it (a chat reply, a supervisor's answer, a synthesis, a title).
enum class ReplyUse { Act, Show };

//! The JSON part of a model reply (or the trimmed reply when it holds no object). Never fails.
std::string clean_model_output(std::string_view text, ReplyUse use = ReplyUse::Act);
//! The reply without its reasoning: closed "<think>" and "<thinking>" blocks (also with the tags
//! written JSON-escaped as text, and the "Thinking..." ... "...done thinking." form), everything before a
//! stray closing tag and everything after an opening tag that is never closed. To be shown, an
//! answer that starts a line after such an unclosed block and ends the reply (a JSON value or a
//! fenced block) is kept; nothing of the block is ever acted on. Never fails.
std::string strip_reasoning(std::string_view text, ReplyUse use = ReplyUse::Act);
//! What a reader may act on or show: the reply without its reasoning (a reply that is one JSON
//! value is kept whole), and a JSON string that holds an encoded object or list decoded once. To
//! act on, a reply that opens with prose and ends with a value (or fenced block) on lines of its
//! own is that value: what the prose weighed before it is thinking aloud.
std::string answer_text(std::string_view reply, ReplyUse use = ReplyUse::Act);

//! Whether a reader repairs commas that stand right before a closing brace or bracket.
enum class TrailingCommas { Repair, AsWritten };
//! The first JSON object or array that stands on its own in an answer text (a reply's reasoning
//! taken out by the caller, as answer_text does), whatever surrounds it: a code fence, prose, junk
//! after it, a second copy. Values nested inside another value are not looked at; `accept` picks
//! among the top-level ones.
std::optional<Json> first_json_value(std::string_view answer, const std::function<bool(const Json&)>& accept,
                                     TrailingCommas commas = TrailingCommas::Repair);
//! The JSON value that opens at the text's first non-blank character, whatever follows it.
std::optional<Json> leading_json_value(std::string_view text, TrailingCommas commas);
//! The text without the commas that stand (white space aside) right before a closing brace or
//! bracket outside strings.
std::string drop_trailing_commas(std::string_view text);
//! The JSON value of the text, read as written or else with its trailing commas dropped;
//! discarded when neither parses.
Json parse_mending_commas(std::string_view text);

//! Appends the quote, brackets and braces that a cut-off JSON text lacks; the input unchanged when
//! no repair parses.
std::string close_open_json(std::string_view text);
//! Like `close_open_json`, but a trailing comma before a closer (also an appended one) is dropped.
std::string close_and_mend_json(std::string_view text);
//! The whole text is one JSON value followed only by JSON white space.
bool parses_as_json(std::string_view text);

}  // namespace kelvarin
