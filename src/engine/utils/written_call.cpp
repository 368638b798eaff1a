#include "engine/utils/written_call.h"

#include <string>

#include "engine/utils/model_output.h"
#include "support/json_members.h"
#include "support/text.h"

namespace kelvarin {

namespace {

using json_members::has_array;
using json_members::has_object;
using json_members::has_string;

Json member_or_null(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

Json arguments_of(const Json& object) {
  return object.contains("arguments") ? member_or_null(object, "arguments") : member_or_null(object, "parameters");
}

// The tool and input of one call (`is_call` holds for it and it is no list).
WrittenCall call_of(const Json& v) {
  if (has_string(v, "tool")) return {v["tool"].get<std::string>(), member_or_null(v, "input")};
  if (has_string(v, "name")) return {v["name"].get<std::string>(), arguments_of(v)};
  for (const char* key : {"function", "function_call"}) {
    if (!has_object(v, key)) continue;
    const Json& inner = v[key];
    return {has_string(inner, "name") ? inner["name"].get<std::string>() : std::string(), arguments_of(inner)};
  }
  const Json& first = v["tool_calls"].front();
  if (is_written_call(first) && !first.is_array()) return call_of(first);
  return {};
}

// A supervisor's final answer ({"status"} or {"summary"}).
bool is_final_answer(const Json& v) { return v.is_object() && (has_string(v, "status") || has_string(v, "summary")); }

}  // namespace

// A call in any of the forms models write: ours ({"tool", "input"}), the function-call form
// ({"name", "arguments"}), a tool_calls list, or a list of calls. An object that carries a summary
// or status is an answer that names a tool, not a call.
bool is_written_call(const Json& v) {
  if (v.is_array()) {
    if (v.empty()) return false;
    for (const Json& item : v)
      if (!is_written_call(item)) return false;
    return true;
  }
  if (!v.is_object() || v.contains("summary") || v.contains("status")) return false;
  if (has_string(v, "tool")) return true;
  if (has_string(v, "name") && (v.contains("arguments") || v.contains("parameters"))) return true;
  if (has_object(v, "function") && has_string(v["function"], "name")) return true;
  if (has_object(v, "function_call")) return true;
  return has_array(v, "tool_calls") && !v["tool_calls"].empty();
}

// The inside of a reply that is one fenced block, or the reply itself.
std::string_view unfenced_reply(std::string_view text) {
  if (!text.starts_with("```") || !text.ends_with("```") || text.size() < 6) return text;
  const std::string_view inner = text.substr(3, text.size() - 6);
  if (inner.find("```") != std::string_view::npos) return text;
  const size_t line = inner.find('\n');
  return line == std::string_view::npos ? text : inner.substr(line + 1);
}

// The JSON value that decides: the whole answer (or its one fenced block) when it opens with
// one, else the first object, or list of calls, that stands on its own in the text.
std::optional<Json> deciding_reply_value(std::string_view trimmed) {
  if (auto value = leading_json_value(unfenced_reply(trimmed), TrailingCommas::Repair)) return value;
  return first_json_value(trimmed, [](const Json& v) { return v.is_object() || is_written_call(v); });
}

std::optional<WrittenCall> read_written_call(std::string_view answer) {
  const std::string trimmed = text::trim(answer);
  const auto value = deciding_reply_value(trimmed);
  if (!value || !is_written_call(*value)) return std::nullopt;
  // A call shown as an example or weighed in prose, then a final answer: the answer decides.
  if (first_json_value(trimmed, is_final_answer)) return std::nullopt;
  const Json* first = &*value;
  while (first->is_array()) first = &first->front();
  return call_of(*first);
}

std::optional<Json> leading_reply_value(std::string_view trimmed) {
  return leading_json_value(unfenced_reply(trimmed), TrailingCommas::Repair);
}

}  // namespace kelvarin
