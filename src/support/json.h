#pragma once
// JSON everywhere is nlohmann's, with insertion order kept where key order is observable.
#include <nlohmann/json.hpp>

namespace kelvarin {

using Json = nlohmann::ordered_json;

//! Compact text: no blanks or line breaks, keys in insertion order, UTF-8 kept as is.
inline std::string to_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kelvarin
