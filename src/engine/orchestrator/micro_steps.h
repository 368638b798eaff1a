#pragma once
// Micro-step lists: a planner model's reply turned into the steps of one macro task.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace kelvarin {

//! Never empty: when nothing usable is found, the task text is the only step.
std::vector<std::string> parse_micro_steps(std::string_view text, const std::string& task);
//! For a reply whose first JSON value is an object (or that only holds a broken one): the strings
//! of its first top-level list member, else the task alone. Nothing for any other reply.
std::optional<std::vector<std::string>> steps_of_object_reply(std::string_view text, const std::string& task);
//! The string elements of a JSON array, decoded, in order.
std::vector<std::string> json_string_items(const Json& array);
//! The part of a prepared reply whose quoted strings may be steps: a broken list or object, or a
//! lone string. Quoted words in prose are no steps.
std::optional<std::string_view> quoted_scan_part(std::string_view kept);
//! Step texts picked out of double-quoted strings: at least 4 bytes, no braces.
std::vector<std::string> collect_quoted_steps(std::string_view text);

}  // namespace kelvarin
