/*
 * Gives each tool call a comparable text form, tracks how those forms repeat, and words the
 * replies that go back to the model. The signature from call_signature is what RepeatTracker::note
 * compares and stores, while the remaining functions only build or extend strings and keep no
 * state.
 */
#include "engine/orchestrator/dispatcher/tool_call_guards.h"

#include <fmt/format.h>

#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "engine/orchestrator/dispatcher/prompt_additions.h"

namespace kelvarin::dispatcher {

std::string call_signature(std::string_view tool, const Json& input) {
  return fmt::format("{}::{}", tool, to_compact(input));
}

// For the calls A, A, B, A the count goes 1, 2, 1, 1 and the return values are true, false, true,
// false: the count restarts when another call comes between, but the set of seen signatures never
// shrinks here.
bool RepeatTracker::note(const std::string& signature) {
  if (last_call_signature && *last_call_signature == signature) {
    ++repeat_count;
  } else {
    last_call_signature = signature;
    repeat_count = 1;
  }
  return seen_call_signatures.insert(signature).second;
}

std::string repeat_override_text(std::string_view goal, std::string_view task, std::string_view tool,
                                 const std::vector<Tool>& tools) {
  if (is_monitoring_task(goal, task)) {
    // A URL in the task wins over one in the goal, as the task is the narrower text.
    auto url = find_first_url(task);
    if (!url) url = find_first_url(goal);
    if (!url)
      return "This is a monitoring task and no exact target URL is present. Do not guess unrelated sites. Either "
             "search once for the official status page or return a failed JSON result asking for the concrete "
             "website URL.";
    // Doubled braces are fmt escapes for literal JSON braces; {0} puts the same URL in both
    // places.
    return fmt::format(
        "This is a monitoring task. Stop guessing alternate sites and verify the exact target URL '{0}'. Prefer "
        "http_request with {{\"url\":\"{0}\",\"method\":\"GET\"}} if available.",
        *url);
  }
  // Naming a concrete alternative is preferred; the general wording below serves when none is
  // found.
  if (auto other = alternate_tool_for_loop(tool, tools))
    return fmt::format(
        "SYSTEM OVERRIDE: You have repeated the same tool call '{0}' without making progress. Do NOT call '{0}' again "
        "with the same input. Switch strategy now by using '{1}' if it can advance the task, or return a final JSON "
        "result that explains the failure with evidence.",
        tool, *other);
  return fmt::format(
      "SYSTEM OVERRIDE: You have repeated the same tool call '{}' without making progress. Do NOT call it again with "
      "the same input. Either choose a different tool or return a final JSON result that explains the failure with "
      "evidence.",
      tool);
}

void append_feedback(std::string& transcript, std::string_view body, std::string_view next) {
  transcript += "\n\n[";
  transcript += body;
  transcript += "]\n\nNext: ";
  transcript += next;
}

std::string result_block_body(std::string_view tool, const Json& written_input, std::string_view result_text) {
  return fmt::format("RESULT for '{}' ({}):\n{}", tool, to_compact(written_input), result_text);
}

}  // namespace kelvarin::dispatcher
