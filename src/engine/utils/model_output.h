#pragma once
// Cleaning of model replies before they are read as JSON: reasoning blocks, code fences, prose
// around the object and a cut-off tail.
#include <string>
#include <string_view>

namespace kelvarin {

//! The JSON part of a model reply (or the trimmed reply when it holds no object). Never fails.
std::string clean_model_output(std::string text);
//! Appends the quote, brackets and braces that a cut-off JSON text lacks; the input unchanged when
//! no repair parses.
std::string close_open_json(std::string_view text);
//! The whole text is one JSON value followed only by JSON white space.
bool parses_as_json(std::string_view text);

}  // namespace kelvarin
