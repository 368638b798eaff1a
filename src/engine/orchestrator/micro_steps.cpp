#include "engine/orchestrator/micro_steps.h"

#include "engine/orchestrator/plan_text.h"
#include "engine/utils/model_output.h"
#include "support/text.h"

namespace kelvarin {

std::vector<std::string> json_string_items(const Json& array) {
  std::vector<std::string> out;
  for (const auto& item : array)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// A hand-written scanner for "([^"\\]*(?:\\.[^"\\]*)*)": linear in the text, no backtracking.
std::vector<std::string> collect_quoted_steps(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('"', i);
    if (open == std::string_view::npos) break;
    size_t j = open + 1;
    bool closed = false;
    while (j < text.size()) {
      const char c = text[j];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\') {
        // A backslash escapes any one character but a line feed; otherwise the match fails here.
        if (j + 1 < text.size() && text[j + 1] != '\n') {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    if (!closed) {
      // Every later quote before j scans in step with this one and fails at the same place, so the
      // next candidate lies past j: this keeps the scan linear.
      if (j >= text.size()) break;
      i = j + 1;
      continue;
    }
    std::string captured = text::replace_all(text.substr(open + 1, j - open - 1), "\\\"", "\"");
    if (captured.size() >= 4 && captured.find('{') == std::string::npos && captured.find('}') == std::string::npos)
      out.push_back(std::move(captured));
    i = j + 1;
  }
  return out;
}

std::optional<std::vector<std::string>> steps_of_object_reply(std::string_view text, const std::string& task) {
  auto first = first_json_value(text, [](const Json&) { return true; });
  if (first ? !first->is_object()
            : text.find('{') == std::string_view::npos || text.find('[') != std::string_view::npos)
    return std::nullopt;
  // An object answers with a list only under one of its own keys ({"steps": [...]}); the strings
  // of anything else (a function-call envelope, an API envelope, a greeting) are not steps.
  if (first) {
    for (const auto& [key, value] : first->items()) {
      if (!value.is_array()) continue;
      std::vector<std::string> steps = json_string_items(value);
      if (!steps.empty()) return steps;
    }
  }
  return std::vector<std::string>{task};
}

std::optional<std::string_view> quoted_scan_part(std::string_view kept) {
  const size_t begin = kept.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return std::nullopt;
  const std::string_view text = kept.substr(begin, kept.find_last_not_of(" \t\r\n") + 1 - begin);
  if (text.front() == '[' || text.front() == '{') return text;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text;
  // A list cut off after prose (the preparation found no closing bracket): from its bracket on.
  if (const size_t open = text.find('['); open != std::string_view::npos) return text.substr(open);
  return std::nullopt;
}

std::vector<std::string> parse_micro_steps(std::string_view reply, const std::string& task) {
  const std::string text = answer_text(reply);
  if (auto from_object = steps_of_object_reply(text, task)) return std::move(*from_object);
  const std::string kept = prepare_plan_text(text);
  auto value = Json::parse(kept, nullptr, false);
  // The list written twice (or junk after it): the first list, as written.
  if (value.is_discarded()) value = leading_json_value(kept, TrailingCommas::AsWritten).value_or(Json(nullptr));
  std::vector<std::string> steps;
  if (value.is_array()) {
    steps = json_string_items(value);
  } else if (auto part = quoted_scan_part(kept)) {
    steps = collect_quoted_steps(*part);
  }
  if (steps.empty()) steps.push_back(task);
  return steps;
}

}  // namespace kelvarin
