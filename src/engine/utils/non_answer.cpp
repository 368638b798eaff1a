#include "engine/utils/non_answer.h"

#include <string>

#include "engine/utils/model_output.h"
#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The tags chat templates put around a call written as text.
struct Markup {
  std::string_view open, close;
};
constexpr Markup kCallMarkup[] = {{"<tool_call>", "</tool_call>"}, {"<function_call>", "</function_call>"}};

bool has_string(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}
bool has_object(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object();
}
bool has_array(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_array();
}

// A call in any of the forms models write: ours ({"tool", "input"}), the function-call form
// ({"name", "arguments"}), a tool_calls list, or a list of calls. An object that carries a summary
// or status is an answer that names a tool, not a call.
bool is_call(const Json& v) {
  if (v.is_array()) {
    if (v.empty()) return false;
    for (const Json& item : v)
      if (!is_call(item)) return false;
    return true;
  }
  if (!v.is_object() || v.contains("summary") || v.contains("status")) return false;
  if (has_string(v, "tool")) return true;
  if (has_string(v, "name") && (v.contains("arguments") || v.contains("parameters"))) return true;
  if (has_object(v, "function") && has_string(v["function"], "name")) return true;
  if (has_object(v, "function_call")) return true;
  return has_array(v, "tool_calls") && !v["tool_calls"].empty();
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

// The inside of a reply that is one fenced block, or the reply itself.
std::string_view unfenced(std::string_view text) {
  if (!text.starts_with("```") || !text.ends_with("```") || text.size() < 6) return text;
  const std::string_view inner = text.substr(3, text.size() - 6);
  if (inner.find("```") != std::string_view::npos) return text;
  const size_t line = inner.find('\n');
  return line == std::string_view::npos ? text : inner.substr(line + 1);
}

}  // namespace

std::optional<NonAnswer> non_answer(std::string_view answer) {
  const std::string trimmed = text::trim(answer);
  if (only_call_markup(trimmed)) return NonAnswer::ToolCall;
  // The first value decides: a second copy or junk after a call does not make it an answer.
  const auto value = leading_json_value(unfenced(trimmed), TrailingCommas::Repair);
  if (!value) return std::nullopt;
  if (is_call(*value)) return NonAnswer::ToolCall;
  if (is_envelope(*value)) return NonAnswer::ApiEnvelope;
  return std::nullopt;
}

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
