#pragma once
// JSON everywhere is nlohmann's, with members kept in insertion order (key order is observable in
// answers, the trace and model prompts) and keys found by hash (support/json_object.h).
#include <nlohmann/json.hpp>

#include "support/json_fwd.h"
#include "support/json_object.h"

namespace kelvarin {

//! Compact text: no blanks or line breaks, keys in insertion order, UTF-8 kept as is.
inline std::string to_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kelvarin
