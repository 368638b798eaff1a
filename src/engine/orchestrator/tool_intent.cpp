/*
 * Decides whether a request may use a tool by looking for the tool's comma-separated keywords in
 * the request text. One match is enough, and the safety level affects just the wording of a
 * refusal.
 */
#include "engine/orchestrator/tool_intent.h"

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin {

IntentDecision check_tool_intent(std::string_view request, const Tool& tool) {
  const std::string stored = tool.required_intent.value_or("");
  std::vector<std::string> keywords;
  for (const auto& piece : text::split(stored, ",")) {
    std::string k = text::trim(piece);
    // Empty pieces, as in "web,,", must go: an empty keyword is found in every string and would
    // allow every request.
    if (!k.empty()) keywords.push_back(std::move(k));
  }
  if (keywords.empty()) return {};
  const std::string lowered = text::to_lower(request);
  // This is a substring test, so the keyword "screen" is met by "screenshot".
  for (const auto& k : keywords)
    if (lowered.find(k) != std::string::npos) return {};

  const std::string level = text::to_lower(tool.safety_level);
  if (level == "high" || level == "dangerous") {
    return {false,
            fmt::format("Tool '{}' is marked as '{}' risk and requires explicit user intent matching keywords: [{}].",
                        tool.name, level, stored)};
  }
  return {false,
          fmt::format("Tool '{}' requires specific intent keywords [{}], but the current request does not match.",
                      tool.name, stored)};
}

}  // namespace kelvarin
