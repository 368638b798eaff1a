#include "engine/utils/model_output.h"

#include <vector>

#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

std::string strip_reasoning(std::string text) {
  for (;;) {
    const size_t open = text.find(kThinkOpen);
    if (open == std::string::npos) return text;
    const size_t close = text.find(kThinkClose, open + kThinkOpen.size());
    if (close == std::string::npos) {
      text.erase(open);
      return text;
    }
    text.erase(open, close + kThinkClose.size() - open);
  }
}

std::string candidate_of(const std::string& text) {
  if (const size_t start = text.find(kJsonFence); start != std::string::npos) {
    const size_t body = start + kJsonFence.size();
    const size_t end = text.find(kFence, body);
    return text::trim(std::string_view(text).substr(body, end == std::string::npos ? std::string::npos : end - body));
  }
  if (const size_t start = text.find(kFence); start != std::string::npos) {
    const size_t body = start + kFence.size();
    const size_t end = text.find(kFence, body);
    std::string inner =
        text::trim(std::string_view(text).substr(body, end == std::string::npos ? std::string::npos : end - body));
    if (!inner.empty() && (inner.front() == '{' || inner.front() == '[')) return inner;
  }
  return text::trim(text);
}

}  // namespace

bool parses_as_json(std::string_view text) {
  // nlohmann accepts trailing JSON white space and rejects anything else after the value.
  return !Json::parse(text.begin(), text.end(), nullptr, false).is_discarded();
}

std::string clean_model_output(std::string text) {
  const std::string candidate = candidate_of(strip_reasoning(std::move(text)));
  const size_t brace = candidate.find('{');
  if (brace == std::string::npos) return candidate;
  std::string from_brace = candidate.substr(brace);
  if (parses_as_json(from_brace)) return from_brace;
  return close_open_json(from_brace);
}

std::string close_open_json(std::string_view text) {
  std::string out(text);
  std::vector<char> closers;
  bool in_string = false;
  bool escaped = false;
  // Byte-wise is enough: every character that matters is ASCII, and UTF-8 continuation bytes
  // never equal an ASCII byte.
  for (const char c : text) {
    if (c == '"' && !escaped) {
      in_string = !in_string;
    } else if (!in_string) {
      if (c == '{') closers.push_back('}');
      else if (c == '[') closers.push_back(']');
      else if ((c == '}' || c == ']') && !closers.empty() && closers.back() == c) closers.pop_back();
    }
    escaped = (c == '\\' && !escaped);
  }
  if (in_string) out += '"';
  while (!closers.empty()) {
    out += closers.back();
    closers.pop_back();
  }
  if (parses_as_json(out)) return out;
  std::string trimmed = text::trim(out);
  if (!trimmed.empty() && trimmed.back() == ',') {
    trimmed.pop_back();
    return close_open_json(trimmed);
  }
  return std::string(text);
}

}  // namespace kelvarin
