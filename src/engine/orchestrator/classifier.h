#pragma once
// The keyword classifier: a routing decision without any model call.
#include <optional>
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "records/orchestration.h"

namespace kelvarin {

//! The personality of a fast-path domain ("operator", "vision", "analyst" or "specialist").
std::string fast_path_personality(std::string_view domain);
//! The decision given the fast-path lookup's answer for the query.
OrchestrationDecision classify_with_fast_path(std::string_view query,
                                              const std::optional<std::string>& fast_path_domain);
//! Looks up the supervisors' keywords (artifacts flag clear), then classifies.
OrchestrationDecision classify_request(std::string_view query, const DbHandle& db);

}  // namespace kelvarin
