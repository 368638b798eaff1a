#include "engine/orchestrator/dispatcher/result_parsing.h"

#include <optional>

#include <fmt/format.h>

#include "engine/tools/reply_blocks.h"
#include "engine/utils/model_output.h"
#include "engine/utils/non_answer.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

constexpr std::string_view kFence = "```";
// An answer that cannot be read is not a success to report.
constexpr const char* kUnreadable = "The supervisor's answer could not be read.";
constexpr const char* kNoSummary = "The supervisor's answer held no summary.";

std::optional<Json> parse_object(std::string_view text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// The body of the first fenced block ("```json\n...\n```"), without its info string.
std::optional<std::string_view> fenced_body(std::string_view text) {
  const size_t open = text.find(kFence);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t line_end = text.find('\n', open + kFence.size());
  if (line_end == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(kFence, line_end + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(line_end + 1, close - line_end - 1);
}

std::vector<std::string> entries(const Json& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const Json& item : *it) out.push_back(result_entry_text(item));
  return out;
}

// `json_text` is the JSON the object was read from: the summary falls back to it.
SupervisorResult from_object(const Json& object, std::string_view json_text, std::string raw, bool hide_evidence) {
  auto string_at = [&](const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  SupervisorResult r;
  r.status = string_at("status").value_or("completed");
  r.summary = string_at("summary").value_or(std::string(json_text));
  r.error = string_at("error");
  // Only a task the supervisor calls completed is done: "FAILED", "error" or "blocked" is not.
  const std::string said = text::trim(r.status);
  const std::string status = text::to_lower(said);
  if (status != "completed" && status != "failed" && !r.error)
    r.error = fmt::format("The supervisor reported the task as \"{}\".", said);
  r.status = status == "completed" ? "completed" : "failed";
  if (text::is_blank(r.summary)) {
    r.summary = "Research results found. See sources for details.";
  } else if (!string_at("summary") ||
             (r.summary.starts_with('{') && r.summary.find("\"status\"") != std::string::npos)) {
    // No summary, or a raw result object in its place: the answer is lost, which is no success.
    r.summary = r.error.value_or(kNoSummary);
    if (r.status != "blocked") r.status = "failed";
    if (!r.error) r.error = kNoSummary;
  }
  r.evidence = entries(object, "evidence");
  r.artifacts = entries(object, "artifacts");
  auto verified = object.find("verified");
  r.verified = verified != object.end() && verified->is_boolean() ? verified->get<bool>() : !r.evidence.empty();
  r.hide_evidence = hide_evidence;
  r.raw_response = std::move(raw);
  return r;
}

// Whether an unreadable reply was meant as a JSON answer rather than as prose.
bool looks_like_json(std::string_view text) {
  const std::string trimmed = text::trim(text);
  if (trimmed.starts_with('{') || trimmed.starts_with('[')) return true;
  if (auto body = fenced_body(text)) {
    const std::string inner = text::trim(*body);
    return inner.starts_with('{') || inner.starts_with('[');
  }
  return false;
}

// `text` is the raw reply; only its answer (`answer`, the reasoning left out) is read.
SupervisorResult best_effort(std::string text, const std::string& answer, bool hide_evidence) {
  log::warn("⚠️ FAILED to parse supervisor JSON. Attempting best-effort extraction...");
  SupervisorResult r;
  r.status = "completed";
  // A status the supervisor wrote, in any case, other than completed is no success.
  const std::string lowered = text::to_lower(answer);
  constexpr std::string_view kStatusStart = "\"status\":\"";
  if (size_t s = lowered.find(kStatusStart);
      s != std::string::npos && !std::string_view(lowered).substr(s + kStatusStart.size()).starts_with("completed\""))
    r.status = "failed";
  // A prose answer is the answer: keep it rather than hiding it behind a stock sentence.
  const std::string prose = text::trim(answer);
  const bool json_meant = looks_like_json(prose);
  r.summary = json_meant ? std::string() : prose;
  bool summary_found = false;
  constexpr std::string_view kSummaryStart = "\"summary\":\"";
  if (size_t s = answer.find(kSummaryStart); s != std::string::npos) {
    const std::string_view rest = std::string_view(answer).substr(s + kSummaryStart.size());
    if (size_t e = rest.find("\",\""); e != std::string_view::npos) {
      r.summary = std::string(rest.substr(0, e));
      summary_found = true;
    } else if (size_t q = rest.find('"'); q != std::string_view::npos) {
      r.summary = std::string(rest.substr(0, q));
      summary_found = true;
    }
  }
  if (json_meant && !summary_found) {
    r.status = "failed";
    r.summary = kUnreadable;
    r.error = kUnreadable;
  }
  constexpr std::string_view kUrlStart = "\"url\":\"";
  size_t pos = 0;
  while ((pos = answer.find(kUrlStart, pos)) != std::string::npos) {
    const size_t start = pos + kUrlStart.size();
    const size_t end = answer.find('"', start);
    if (end == std::string::npos) break;
    r.evidence.push_back(answer.substr(start, end - start));
    pos = end;
  }
  r.verified = false;
  r.hide_evidence = hide_evidence;
  r.raw_response = std::move(text);
  return r;
}

}  // namespace

std::string extract_chart_payload(std::string text) {
  // A marker inside the reasoning cuts nothing: the reply is read as it came.
  const std::string visible = strip_reasoning(text);
  size_t at = visible.find(kChartSvgMarker);
  if (at == std::string::npos) at = visible.find(kChartHtmlMarker);
  if (at == std::string::npos) return text;
  std::string before = text::trim(std::string_view(visible).substr(0, at));
  if (!before.empty()) return before;
  return visible.substr(at);
}

std::string result_entry_text(const Json& item) {
  if (item.is_string()) return item.get<std::string>();
  return to_compact(item);
}

SupervisorResult parse_supervisor_result(std::string text, bool hide_evidence) {
  // The reasoning is never read: not for the status, the summary, a chart or the sources.
  const std::string answer = answer_text(text, ReplyUse::Show);
  if (text::is_blank(answer))
    return failed_result("Empty response from supervisor.", "Empty response.", std::move(text));
  // A call the loop did not take (reasoning around it, a form of its own) answers nothing.
  if (const auto kind = non_answer(answer))
    return failed_result(non_answer_text(*kind), non_answer_text(*kind), std::move(text));
  if (text::to_lower(answer).find("---chart_svg---") != std::string::npos) {
    return completed_result("Generated a chart artifact.", {"Charting tool returned a chart artifact."}, {"chart"},
                            true, hide_evidence, std::move(text));
  }
  if (auto object = parse_object(answer)) return from_object(*object, answer, std::move(text), hide_evidence);
  // Models often wrap the requested object in a Markdown code fence; read what is inside.
  if (auto body = fenced_body(answer)) {
    if (auto object = parse_object(*body)) {
      const std::string json_text(*body);
      return from_object(*object, json_text, std::move(text), hide_evidence);
    }
  }
  // Prose or junk around the answer, or the answer twice: the first answer object.
  auto is_answer = [](const Json& v) {
    return v.is_object() &&
           ((v.contains("status") && v["status"].is_string()) || (v.contains("summary") && v["summary"].is_string()));
  };
  if (auto object = first_json_value(answer, is_answer))
    return from_object(*object, to_compact(*object), std::move(text), hide_evidence);
  // An answer cut off before its end: close what is open and read that.
  if (const size_t brace = answer.find('{'); brace != std::string::npos) {
    if (auto object = parse_object(close_and_mend_json(std::string_view(answer).substr(brace)));
        object && is_answer(*object))
      return from_object(*object, to_compact(*object), std::move(text), hide_evidence);
  }
  return best_effort(std::move(text), answer, hide_evidence);
}

SupervisorResult failed_result(std::string summary, std::string error, std::string raw_response) {
  SupervisorResult r;
  r.status = "failed";
  r.summary = std::move(summary);
  r.error = std::move(error);
  r.raw_response = std::move(raw_response);
  return r;
}

SupervisorResult blocked_result(std::string summary, std::vector<std::string> evidence, std::string error,
                                std::string raw_response) {
  SupervisorResult r;
  r.status = "blocked";
  r.summary = std::move(summary);
  r.evidence = std::move(evidence);
  r.error = std::move(error);
  r.raw_response = std::move(raw_response);
  return r;
}

SupervisorResult completed_result(std::string summary, std::vector<std::string> evidence,
                                  std::vector<std::string> artifacts, bool verified, bool hide_evidence,
                                  std::string raw_response) {
  SupervisorResult r;
  r.status = "completed";
  r.summary = std::move(summary);
  r.evidence = std::move(evidence);
  r.artifacts = std::move(artifacts);
  r.verified = verified;
  r.hide_evidence = hide_evidence;
  r.raw_response = std::move(raw_response);
  return r;
}

}  // namespace kelvarin
