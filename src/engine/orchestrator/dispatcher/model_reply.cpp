#include "engine/orchestrator/dispatcher/model_reply.h"

#include <algorithm>
#include <set>

#include "engine/utils/model_output.h"
#include "engine/utils/written_call.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

const char* const kManualChartOverride =
    "\n\n[SYSTEM OVERRIDE: Your previous response contained manual SVG/HTML code. This is FORBIDDEN. You MUST call the "
    "charting tool instead. Do NOT write any SVG, HTML, or visualization code. Extract the data values from your "
    "previous response and call the charting tool now: {\"tool\": \"charting\", \"input\": {\"chart_type\": "
    "\"pie|bar|line\", \"title\": \"your title\", \"labels\": [\"2024\", \"2025\", \"2026\"], \"data\": [value1, "
    "value2, value3]}}]\n\nCall the charting tool NOW with the correct data.";

Json normalize_invocation_input(const Json* input_member) {
  if (!input_member || input_member->is_null()) return nullptr;
  if (input_member->is_string()) {
    const auto& s = input_member->get_ref<const std::string&>();
    Json parsed = Json::parse(s, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) return parsed;
    return Json{{"input", s}};
  }
  return *input_member;
}

namespace {

// The different calls an answer text holds: each top-level value that reads as a call, a list of
// calls counting each of its items; a second copy of a call is the same call.
size_t count_calls(std::string_view answer) {
  std::set<std::string> calls;
  auto note = [&](const Json& v) {
    if (read_written_call(to_compact(v))) calls.insert(to_compact(v));
  };
  first_json_value(answer, [&](const Json& v) {
    if (v.is_array())
      for (const Json& item : v) note(item);
    else
      note(v);
    return false;  // every value is looked at
  });
  return calls.size();
}

}  // namespace

std::optional<ToolInvocation> read_tool_invocation(std::string_view trimmed_reply) {
  // A call written inside the reasoning is the model thinking aloud: only the answer is read. What
  // a call is, direct chat and the titles read the same way.
  const std::string answer = answer_text(trimmed_reply);
  auto written = read_written_call(answer);
  if (!written) return std::nullopt;
  ToolInvocation call;
  call.tool = std::move(written->tool);
  call.written_input = written->input;
  call.input = normalize_invocation_input(written->input.is_null() ? nullptr : &written->input);
  call.calls_in_reply = std::max<size_t>(1, count_calls(answer));
  return call;
}

std::string_view reply_preview(std::string_view trimmed_reply) { return text::truncate_bytes(trimmed_reply, 500); }

}  // namespace kelvarin::dispatcher
