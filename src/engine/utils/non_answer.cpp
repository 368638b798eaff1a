#include "engine/utils/non_answer.h"

#include <algorithm>
#include <string>

#include "engine/utils/model_output.h"
#include "engine/utils/written_call.h"
#include "support/json.h"
#include "support/json_members.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The tags chat templates put around a call written as text.
struct Markup {
  std::string_view open, close;
};
constexpr Markup kCallMarkup[] = {{"<tool_call>", "</tool_call>"}, {"<function_call>", "</function_call>"}};

using json_members::has_array;
using json_members::has_object;
using json_members::has_string;

// Calls in the forms of other agent frameworks, which our loop does not run but which are no
// answer either: {"function": name, "params"|"args"|"arguments"}, {"action", "action_input"},
// {"thought", "action"} and {"tool_name", "tool_input"}.
bool is_foreign_call(const Json& v) {
  if (v.is_array())
    return !v.empty() && std::all_of(v.begin(), v.end(), [](const Json& item) { return is_foreign_call(item); });
  if (!v.is_object()) return false;
  if (has_string(v, "function") && (v.contains("params") || v.contains("args") || v.contains("arguments"))) return true;
  if (v.contains("action") && (v.contains("action_input") || v.contains("thought"))) return true;
  return v.contains("tool_name") && v.contains("tool_input");
}

// The JSON the engine's own readers take (a route, a plan step, a supervisor result, a call) in
// a reply that was asked to speak to the user.
bool is_engine_object(const Json& v) {
  if (v.is_array())
    return !v.empty() && std::all_of(v.begin(), v.end(), [](const Json& item) { return is_engine_object(item); });
  if (!v.is_object()) return false;
  if (is_written_call(v) || is_foreign_call(v)) return true;
  if (v.contains("route") || v.contains("personality_mode")) return true;
  if (v.contains("domain") && v.contains("task")) return true;
  return (has_string(v, "status") || has_string(v, "summary")) &&
         (v.contains("summary") || v.contains("evidence") || v.contains("verified") || v.contains("artifacts"));
}

// A value cut off before its closing brackets, read as far as it goes.
std::optional<Json> cut_value(std::string_view trimmed) {
  const std::string_view body = unfenced_reply(trimmed);
  if (!body.starts_with('{') && !body.starts_with('[')) return std::nullopt;
  Json value = Json::parse(close_and_mend_json(body), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A response body of the model server, or of its OpenAI-compatible form, instead of its content.
bool is_envelope(const Json& v) {
  if (!v.is_object()) return false;
  const bool chat = has_object(v, "message") && (v["message"].contains("role") || v["message"].contains("content"));
  const bool generate = has_string(v, "response");
  if ((chat || generate) && (v.contains("model") || v.contains("done") || v.contains("created_at"))) return true;
  return has_array(v, "choices") && (has_string(v, "object") || has_string(v, "id"));
}

// The text is nothing but call markup: blocks one after the other, the last one maybe cut off.
bool only_call_markup(std::string_view text) {
  bool any = false;
  for (;;) {
    text = text.substr(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    if (text.empty()) return any;
    const Markup* markup = nullptr;
    for (const Markup& m : kCallMarkup)
      if (text.starts_with(m.open)) markup = &m;
    if (!markup) return false;
    any = true;
    const size_t close = text.find(markup->close, markup->open.size());
    if (close == std::string_view::npos) return true;
    text.remove_prefix(close + markup->close.size());
  }
}

}  // namespace

std::optional<NonAnswer> non_answer(std::string_view answer) {
  const std::string trimmed = text::trim(answer);
  if (only_call_markup(trimmed)) return NonAnswer::ToolCall;
  // The first value decides: a second copy or junk after a call does not make it an answer, nor
  // does prose or a fence around it.
  if (read_written_call(trimmed)) return NonAnswer::ToolCall;
  // Nor is a call in another framework's form, or a fence of code for a tool to run.
  if (trimmed.find("```tool_code") != std::string::npos) return NonAnswer::ToolCall;
  if (const auto first = deciding_reply_value(trimmed); first && is_foreign_call(*first)) return NonAnswer::ToolCall;
  // A response body is handed on whole, never inside prose; cut off before its end, it is one still.
  auto value = leading_reply_value(trimmed);
  if (!value) value = cut_value(trimmed);
  if (value && is_envelope(*value)) return NonAnswer::ApiEnvelope;
  if (value && (is_written_call(*value) || is_foreign_call(*value))) return NonAnswer::ToolCall;
  return std::nullopt;
}

bool is_engine_json(std::string_view answer) {
  const std::string trimmed = text::trim(answer);
  if (const auto first = deciding_reply_value(trimmed); first && is_engine_object(*first)) return true;
  const auto cut = cut_value(trimmed);
  return cut && is_engine_object(*cut);
}

const char* const kEngineJsonText = "The model answered with JSON meant for the program instead of a reply.";

const char* non_answer_text(NonAnswer kind) {
  switch (kind) {
    case NonAnswer::ToolCall:
      return "The model answered with a tool call instead of a reply.";
    case NonAnswer::ApiEnvelope:
      return "The model answered with a whole API response instead of a reply.";
  }
  return "The model gave no reply.";
}

}  // namespace kelvarin
