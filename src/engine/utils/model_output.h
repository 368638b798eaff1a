#pragma once
// Cleaning of model replies before they are read as JSON: reasoning blocks, code fences, prose
// around the object and a cut-off tail.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kelvarin {

//! The JSON part of a model reply (or the trimmed reply when it holds no object). Never fails.
std::string clean_model_output(std::string text);
//! The reply without its reasoning: closed "<think>" blocks, everything before a stray "</think>"
//! and everything after a stray "<think>". Never fails.
std::string strip_reasoning(std::string text);
//! The first JSON object or array that stands on its own in a reply, whatever surrounds it:
//! reasoning, a code fence, prose, junk after it, a second copy. Values nested inside another
//! value are not looked at; `accept` picks among the top-level ones.
std::optional<Json> find_json_value(std::string_view reply, const std::function<bool(const Json&)>& accept);

//! Appends the quote, brackets and braces that a cut-off JSON text lacks; the input unchanged when
//! no repair parses.
std::string close_open_json(std::string_view text);
//! The whole text is one JSON value followed only by JSON white space.
bool parses_as_json(std::string_view text);

}  // namespace kelvarin
