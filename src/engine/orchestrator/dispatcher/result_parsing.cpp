#include "engine/orchestrator/dispatcher/result_parsing.h"

#include <iostream>

#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

std::string extract_chart_payload(std::string text) {
  size_t at = text.find("---CHART_SVG---");
  if (at == std::string::npos) at = text.find("---CHART_HTML---");
  if (at == std::string::npos) return text;
  std::string before = text::trim(std::string_view(text).substr(0, at));
  if (!before.empty()) return before;
  return text.substr(at);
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

namespace {

std::vector<std::string> entries(const Json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& e : *it) out.push_back(e.is_string() ? e.get<std::string>() : to_compact(e));
  return out;
}

}  // namespace

namespace {

SupervisorResult read_structured(const Json& j, std::string text, bool hide_evidence) {
  SupervisorResult r;
  r.hide_evidence = hide_evidence;
  auto str = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  r.status = str("status").value_or("completed");
  r.summary = str("summary").value_or(text);
  if (text::is_blank(r.summary))
    r.summary = "Research results found. See sources for details.";
  else if (r.summary.starts_with("{") && r.summary.find("\"status\"") != std::string::npos)
    r.summary = "Research completed. See sources below.";
  r.evidence = entries(j, "evidence");
  r.artifacts = entries(j, "artifacts");
  auto verified = j.find("verified");
  r.verified = verified != j.end() && verified->is_boolean() ? verified->get<bool>() : !r.evidence.empty();
  r.error = str("error");
  r.raw_response = std::move(text);
  return r;
}

// The JSON object inside a Markdown code fence that makes up the whole reply.
std::optional<Json> fenced_object(const std::string& text) {
  const std::string t = text::trim(text);
  if (!t.starts_with("```") || !t.ends_with("```") || t.size() < 6) return std::nullopt;
  const size_t body = t.find('\n');
  if (body == std::string::npos) return std::nullopt;
  const std::string inner = t.substr(body + 1, t.size() - 3 - (body + 1));
  Json j = Json::parse(inner, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

SupervisorResult parse_supervisor_result(std::string text, bool hide_evidence) {
  if (text::is_blank(text)) return failed_result("Empty response from supervisor.", "Empty response.", std::move(text));
  // The charting tool's marker in any letter case.
  if (text::to_lower(text).find("---chart_svg---") != std::string::npos) {
    return completed_result("Generated a chart artifact.", {"Charting tool returned a chart artifact."}, {"chart"}, true,
                            hide_evidence, std::move(text));
  }
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_discarded() && j.is_object()) return read_structured(j, std::move(text), hide_evidence);
  if (auto fenced = fenced_object(text)) return read_structured(*fenced, std::move(text), hide_evidence);

  std::cout << "⚠️ FAILED to parse supervisor JSON. Attempting best-effort extraction...\n";
  SupervisorResult r;
  r.hide_evidence = hide_evidence;
  r.status = text.find("\"status\":\"failed\"") != std::string::npos ? "failed" : "completed";
  if (size_t s = text.find("\"summary\":\""); s != std::string::npos) {
    r.summary = "Research completed. See sources below for details.";
    const std::string rest = text.substr(s + 11);
    if (size_t e = rest.find("\",\""); e != std::string::npos)
      r.summary = rest.substr(0, e);
    else if (size_t q = rest.find('"'); q != std::string::npos)
      r.summary = rest.substr(0, q);
  } else {
    // A plain prose answer is the answer.
    r.summary = text::trim(text);
  }
  size_t pos = 0;
  while ((pos = text.find("\"url\":\"", pos)) != std::string::npos) {
    const size_t start = pos + 7;
    const size_t end = text.find('"', start);
    if (end == std::string::npos) break;
    r.evidence.push_back(text.substr(start, end - start));
    pos = end;
  }
  r.verified = false;
  r.raw_response = std::move(text);
  return r;
}

}  // namespace kelvarin
