#pragma once
// The records through which the model steers a run: the routing decision and the items of the
// master plan.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace kelvarin {

class JsonSource;
struct JsonValue;

enum class RouteKind { DirectChat, SingleDomain, MultiStep };

//! "direct_chat", "single_domain", "multi_step": the only text form read and written.
std::string_view write_route_kind(RouteKind route);
//! "DirectChat", "SingleDomain", "MultiStep": how the trace names the chosen route.
std::string_view route_kind_display_name(RouteKind route);
//! A route name as a string, or the single-key object form {"multi_step":null}.
Result<RouteKind> read_route_kind(const JsonSource& source, const JsonValue& value);

struct OrchestrationDecision {
  RouteKind route = RouteKind::DirectChat;
  std::optional<std::string> domain;  //!< free text; JSON null or a missing key give none
  std::string personality_mode;       //!< free text at this level
  std::string reason;

  bool operator==(const OrchestrationDecision&) const = default;
};

//! Reads one decision from a whole text (only whitespace around it).
Result<OrchestrationDecision> read_orchestration_decision(std::string_view text);
Result<OrchestrationDecision> read_orchestration_decision(const JsonSource& source, const JsonValue& value);
//! Compact JSON, keys in field order, `domain` written as null when absent.
std::string write_orchestration_decision(const OrchestrationDecision& decision);

struct MacroTask {
  std::string domain;
  std::string task;

  bool operator==(const MacroTask&) const = default;
};

Result<MacroTask> read_macro_task(const JsonSource& source, const JsonValue& value);
//! Reads a whole text that holds one array of plan items; the first bad item fails the read.
Result<std::vector<MacroTask>> read_macro_task_list(std::string_view text);

}  // namespace kelvarin
