#pragma once
// The tool intent guardrail: a tool with intent keywords runs only when the request names one.
#include <optional>
#include <string>
#include <string_view>

#include "records/rows.h"

namespace kelvarin {

struct IntentDecision {
  bool allowed = true;
  std::optional<std::string> reason;  //!< the refusal, present exactly when not allowed
};

IntentDecision check_tool_intent(std::string_view request, const Tool& tool);

}  // namespace kelvarin
