#pragma once
// Readers of an os_tool call's arguments: integers, the text to type, the pointer position and the
// target of an action. Pure functions of the normalised input.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"

namespace kelvarin::os_tool {

//! The first key holding an integer (a JSON integer, or a text of one) that fits 64 bits.
std::optional<int64_t> integer_arg(const Json& input, const std::vector<std::string>& keys);
//! The text to type: "text", "value", "content", else an "input" text after "type " or its kin.
std::optional<std::string> text_arg(const Json& input);
//! The pointer position: x/left and y/top, else the first two integers of "coords".
std::optional<std::pair<int32_t, int32_t>> coordinate_args(const Json& input);
//! The target of `action`: a target key, else the request text after the action's verb.
std::optional<std::string> target_arg(const Json& input, const std::string& action);

}  // namespace kelvarin::os_tool
