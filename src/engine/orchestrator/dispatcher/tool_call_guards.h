#pragma once
// Per-call guards of the supervisor loop: the call signature, the repeat count, and the texts
// fed back to the model when a call is sent back.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/rows.h"
#include "support/json.h"

namespace kelvarin::dispatcher {

//! "{tool}::{compact input}"; two calls are the same exactly when these are equal.
std::string call_signature(std::string_view tool, const Json& input);

//! Consecutive identical calls and every call seen in the run.
struct RepeatTracker {
  std::optional<std::string> last_call_signature;
  uint64_t repeat_count = 0;
  std::set<std::string> seen_call_signatures;

  //! Counts the call; returns true when its signature is new to the run.
  bool note(const std::string& signature);
};

//! The override sent back for the second identical call in a row.
std::string repeat_override_text(std::string_view goal, std::string_view task, std::string_view tool,
                                 const std::vector<Tool>& tools);

//! "{transcript}\n\n[{body}]\n\nNext: {next}" appended in place.
void append_feedback(std::string& transcript, std::string_view body, std::string_view next);

inline constexpr const char* kRepeatNext =
    "either call a different tool with JSON or return your final structured JSON result.";
inline constexpr const char* kBlockedNext =
    "Ask for approval or provide your answer using the structured JSON result schema.";
inline constexpr const char* kGuardrailNext =
    "Explain to the user why this specific tool/intent is needed, or choose an alternate strategy.";
inline constexpr const char* kResultNext =
    "Call another tool (JSON) or provide your final answer using the structured JSON result schema.";

//! The RESULT block body: "RESULT for '{tool}' ({written input}):\n{result}".
std::string result_block_body(std::string_view tool, const Json& written_input, std::string_view result_text);

}  // namespace kelvarin::dispatcher
