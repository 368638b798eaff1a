/*
 * Decides whether the texts of a step hold a native desktop answer: a screenshot, a process list,
 * a browser state or a file search. Each kind has a predicate over one text, which looks for
 * marker strings or parses the text as a JSON object and inspects its fields. The result-level
 * functions hand their predicate to `any_text`, which tries it on the texts of a result and on one
 * extra text. JSON that fails to parse raises no error, and no state is kept between calls.
 */
#include "engine/orchestrator/native_checks.h"

#include <filesystem>

#include "engine/orchestrator/supervisor_result.h"
#include "support/text.h"

namespace kelvarin {

namespace {

Json parse_object(std::string_view text) {
  auto v = Json::parse(text, nullptr, false);
  // With exceptions off, a failed parse gives a discarded value; that, an array and a scalar all
  // become null, so callers need only test is_object().
  return v.is_object() ? v : Json();
}

bool action_is(const Json& obj, const char* action) {
  auto it = obj.find("action");
  return it != obj.end() && it->is_string() && *it == action;
}

bool non_empty_array(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() && !it->empty();
}

// An integer written without fraction or exponent that fits a signed 64-bit value.
std::optional<int64_t> integer(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer()) {
    // Parsed non-negative numbers are stored unsigned, and one above INT64_MAX would turn negative
    // in the signed read below: 9223372036854775808 gives nothing.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return it->get<int64_t>();
  }
  return std::nullopt;
}

bool is_image_path(const std::string& p) {
  std::error_code ec;
  // The error_code overload turns a failed lookup into false instead of an exception, which
  // matters because whole reply texts are tried as paths.
  if (!std::filesystem::is_regular_file(p, ec)) return false;
  const std::string lower = text::to_lower(p);
  return lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

}  // namespace

// Only the desktop tool's own screenshot answer, or a saved image that exists, counts: a text
// that merely mentions a screenshot (a failure report, say) must not mark a step verified.
bool text_has_screenshot(std::string_view text) {
  const std::string trimmed = text::trim(text);
  if (trimmed.empty()) return false;
  Json obj = parse_object(trimmed);
  if (obj.is_object()) {
    // A text that is an object as a whole is settled in this branch; its path must end in .png,
    // but the file is not looked up.
    if (!action_is(obj, "screenshot")) return false;
    auto path = obj.find("path");
    return path != obj.end() && path->is_string() && text::to_lower(path->get<std::string>()).ends_with(".png");
  }
  if (is_image_path(trimmed)) return true;
  // The compact answer embedded in a longer text.
  const std::string lower = text::to_lower(text);
  const size_t at = lower.find("\"action\":\"screenshot\"");
  if (at == std::string::npos) return false;
  // Offsets from the lowered copy index the original text, so to_lower must keep the byte length.
  // The span runs from the nearest '{' before the marker to the first '}' after it: an object
  // inside prose is cut out, while one with a nested object after the action is cut short and
  // fails to parse.
  const size_t open = text.rfind('{', at);
  const size_t close = text.find('}', at);
  if (open == std::string::npos || close == std::string::npos) return false;
  Json embedded = parse_object(text.substr(open, close - open + 1));
  // Recurses one level only, since a dumped object parses again and returns from the object branch
  // above.
  return embedded.is_object() && text_has_screenshot(embedded.dump());
}

bool text_has_file_search(std::string_view text) {
  const std::string lower = text::to_lower(text);
  if (lower.find("\"action\":\"find_files\"") != std::string::npos || lower.find("\"results\"") != std::string::npos)
    return true;
  Json obj = parse_object(text);
  if (!obj.is_object() || !action_is(obj, "find_files")) return false;
  return non_empty_array(obj, "results");
}

bool text_has_browser_state(std::string_view text) {
  const std::string lower = text::to_lower(text);
  if (lower.find("\"action\":\"browser_state\"") != std::string::npos ||
      lower.find("\"browser_windows\"") != std::string::npos)
    return true;
  Json obj = parse_object(text);
  if (!obj.is_object() || !action_is(obj, "browser_state")) return false;
  if (non_empty_array(obj, "browser_windows")) return true;
  // Zero browsers is still an answer: `{"action": "browser_state", "browser_count": 0}` misses the
  // compact marker because of its space, then passes here.
  auto count = integer(obj, "browser_count");
  return count && *count >= 0;
}

bool total_processes_positive(const Json& object) {
  auto total = integer(object, "total_processes");
  return total && *total > 0;
}

bool text_has_process_list(std::string_view text) {
  const std::string lower = text::to_lower(text);
  for (const char* marker :
       {"\"action\":\"list_processes\"", "\"background_processes\"", "\"top_processes\"", "current background tasks"})
    if (lower.find(marker) != std::string::npos) return true;
  // Spaced JSON misses the compact action marker and is judged by its counts: `{"action":
  // "list_processes", "total_processes": 212}` passes, the same with 0 does not.
  Json obj = parse_object(text);
  if (!obj.is_object() || !action_is(obj, "list_processes")) return false;
  if (non_empty_array(obj, "background_processes") || non_empty_array(obj, "top_processes")) return true;
  auto background = integer(obj, "background_count");
  if (background && *background > 0) return true;
  return total_processes_positive(obj);
}

// Stops at the first text that passes, so later ones are not tested.
bool any_text(const ResultTexts& r, std::string_view extra, bool (*test)(std::string_view)) {
  for (const auto& a : r.artifacts)
    if (test(a)) return true;
  for (const auto& e : r.evidence)
    if (test(e)) return true;
  return test(r.raw_response) || test(r.summary) || test(extra);
}

}  // namespace kelvarin

namespace kelvarin {

namespace {
// Holds references into `r`, so the returned value must not outlive the result.
ResultTexts texts_of(const SupervisorResult& r) { return {r.artifacts, r.evidence, r.raw_response, r.summary}; }
}  // namespace

bool result_has_screenshot(const SupervisorResult& r, std::string_view text) {
  return any_text(texts_of(r), text, text_has_screenshot);
}
bool result_has_process_list(const SupervisorResult& r, std::string_view text) {
  return any_text(texts_of(r), text, text_has_process_list);
}
bool result_has_browser_state(const SupervisorResult& r, std::string_view text) {
  return any_text(texts_of(r), text, text_has_browser_state);
}
bool result_has_file_search(const SupervisorResult& r, std::string_view text) {
  return any_text(texts_of(r), text, text_has_file_search);
}

}  // namespace kelvarin
