#include "engine/utils/non_answer.h"

#include <string>

#include "engine/utils/written_call.h"
#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The tags chat templates put around a call written as text.
struct Markup {
  std::string_view open, close;
};
constexpr Markup kCallMarkup[] = {{"<tool_call>", "</tool_call>"}, {"<function_call>", "</function_call>"}};

// A response body of the model server, or of its OpenAI-compatible form, instead of its content.
bool is_envelope(const Json& v) {
  if (!v.is_object()) return false;
  const bool chat = v.contains("message") && v["message"].is_object() &&
                    (v["message"].contains("role") || v["message"].contains("content"));
  const bool generate = v.contains("response") && v["response"].is_string();
  if ((chat || generate) && (v.contains("model") || v.contains("done") || v.contains("created_at"))) return true;
  return v.contains("choices") && v["choices"].is_array() &&
         ((v.contains("object") && v["object"].is_string()) || (v.contains("id") && v["id"].is_string()));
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
  // A response body is handed on whole, never inside prose.
  const auto value = leading_reply_value(trimmed);
  if (value && is_envelope(*value)) return NonAnswer::ApiEnvelope;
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
