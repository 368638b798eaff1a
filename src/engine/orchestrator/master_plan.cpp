#include "engine/orchestrator/master_plan.h"

#include "engine/orchestrator/micro_steps.h"
#include "engine/orchestrator/plan_text.h"
#include "engine/utils/model_output.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

ModelAnswer run_master_planner(const llm::ModelClient& client, const llm::Agent& agent, std::string_view text,
                               std::chrono::milliseconds limit, std::stop_token stop) {
  const std::string message = text::is_blank(text) ? std::string("current user query") : std::string(text);
  return prompt_within(client, agent, message, limit, std::move(stop));
}

std::optional<std::string> fenced_block(std::string_view text) {
  const size_t open = text.find("```");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t line_end = text.find('\n', open + 3);
  if (line_end == std::string_view::npos) return std::nullopt;
  const size_t close = text.find("```", line_end + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(line_end + 1, close - line_end - 1));
}

namespace {

// The text from the first '[' through the last ']', when both stand in that order.
std::optional<std::string> bracket_span(std::string_view text) {
  const size_t open = text.find('[');
  const size_t close = text.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return std::nullopt;
  return std::string(text.substr(open, close - open + 1));
}

// The texts a valid plan or step list may stand in, tried as written before any repair: the
// reply, its fenced block, its bracketed span, and the first list of that span (a list written
// twice, or junk after it).
std::vector<std::string> as_written_candidates(std::string_view text) {
  std::vector<std::string> out{text::trim(text)};
  if (auto block = fenced_block(text)) out.push_back(text::trim(*block));
  if (auto span = bracket_span(text)) {
    out.push_back(*span);
    if (auto first = leading_json_value(*span, TrailingCommas::AsWritten)) out.push_back(to_compact(*first));
  }
  return out;
}

}  // namespace

std::vector<MacroTask> parse_master_plan(std::string_view reply, const std::string& query) {
  // The planner's reasoning may hold brackets of its own; only the answer after it is the plan.
  const std::string text = answer_text(reply);
  std::optional<std::vector<MacroTask>> plan;
  for (const std::string& candidate : as_written_candidates(text)) {
    if (auto read = read_macro_task_list(candidate)) {
      plan = std::move(*read);
      break;
    }
  }
  if (!plan) {
    // Prose around it, junk after it, or the plan twice: the first value that is a plan.
    auto is_plan = [](const Json& v) {
      auto read = read_macro_task_list(to_compact(v));
      return read && !read->empty();
    };
    if (auto first = first_json_value(text, is_plan))
      plan = read_macro_task_list(to_compact(*first)).value_or(std::vector<MacroTask>{});
  }
  std::string problem;
  if (!plan) {
    auto repaired = read_macro_task_list(prepare_plan_text(text));
    if (repaired)
      plan = std::move(*repaired);
    else
      problem = repaired.error().to_string();
  }
  if (plan && plan->empty()) problem = "the plan holds no task";
  if (plan && !plan->empty()) {
    keep_first_copy(*plan);
    return std::move(*plan);
  }
  log::warn("⚠️ Failed to parse master planner JSON: {}. Routing raw query to 'chat' as fallback.", problem);
  return {MacroTask{"chat", query}};
}

namespace {

std::vector<std::string> steps_as_written(std::string_view raw_reply, const std::string& task) {
  const std::string reply = answer_text(raw_reply);
  if (auto from_object = steps_of_object_reply(reply, task)) return std::move(*from_object);
  for (const std::string& candidate : as_written_candidates(reply)) {
    auto value = Json::parse(candidate, nullptr, false);
    if (value.is_discarded() || !value.is_array()) continue;
    std::vector<std::string> steps = json_string_items(value);
    if (!steps.empty()) return steps;
  }
  return parse_micro_steps(reply, task);
}

}  // namespace

std::vector<std::string> read_step_list(std::string_view raw_reply, const std::string& task) {
  std::vector<std::string> steps = steps_as_written(raw_reply, task);
  keep_first_copy(steps);
  return steps;
}

}  // namespace kelvarin
