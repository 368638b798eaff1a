#include "engine/utils/model_output.h"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// The text without the Unicode white space at its end, found walking back from the end.
std::string_view trim_end_view(std::string_view s) {
  int32_t end = static_cast<int32_t>(s.size());
  while (end > 0) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s.data(), 0, i, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = i;
  }
  return s.substr(0, static_cast<size_t>(end));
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

// The end (one past) of the balanced value that opens at `open`, strings and escapes respected.
std::optional<size_t> balanced_end(std::string_view s, size_t open) {
  std::vector<char> closers;
  bool in_string = false, escaped = false;
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') closers.push_back('}');
    else if (c == '[') closers.push_back(']');
    else if (c == '}' || c == ']') {
      if (closers.empty() || closers.back() != c) return std::nullopt;
      closers.pop_back();
      if (closers.empty()) return i + 1;
    }
  }
  return std::nullopt;
}

std::optional<Json> scan_json(std::string_view s, const std::function<bool(const Json&)>& accept) {
  // A bound on failed starts keeps a reply full of stray brackets from costing quadratic time.
  int failed_starts = 0;
  for (size_t i = 0; i < s.size() && failed_starts < 256; ++i) {
    if (s[i] != '{' && s[i] != '[') continue;
    const auto end = balanced_end(s, i);
    if (!end) {
      ++failed_starts;
      continue;
    }
    Json value = Json::parse(s.substr(i, *end - i), nullptr, false);
    if (value.is_discarded()) {
      ++failed_starts;
      continue;
    }
    if (accept(value)) return value;
    i = *end - 1;  // a whole value that is not wanted: nothing inside it stands on its own
  }
  return std::nullopt;
}

}  // namespace

std::string strip_reasoning(std::string text) {
  for (;;) {
    const size_t open = text.find(kThinkOpen);
    const size_t close = text.find(kThinkClose);
    if (open == std::string::npos && close == std::string::npos) return text;
    if (close != std::string::npos && (open == std::string::npos || close < open)) {
      // A closing tag without its opening one: what came before it was the reasoning.
      text.erase(0, close + kThinkClose.size());
      continue;
    }
    const size_t end = text.find(kThinkClose, open + kThinkOpen.size());
    if (end == std::string::npos) {
      text.erase(open);
      return text;
    }
    text.erase(open, end + kThinkClose.size() - open);
  }
}

std::optional<Json> find_json_value(std::string_view reply, const std::function<bool(const Json&)>& accept) {
  const std::string without = strip_reasoning(std::string(reply));
  if (auto found = scan_json(without, accept)) return found;
  // An unclosed "<think>" may run to the end and take the answer with it: read past the tag.
  if (reply.find(kThinkOpen) == std::string_view::npos) return std::nullopt;
  std::string tags_only = text::replace_all(reply, kThinkOpen, "");
  tags_only = text::replace_all(tags_only, kThinkClose, "");
  return scan_json(tags_only, accept);
}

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
  // Junk after the object, or the object twice: the first whole object is the answer.
  if (auto first = scan_json(candidate, [](const Json& v) { return v.is_object(); })) return to_compact(*first);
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
  // A trailing comma: drop it and try the rest. Such a text ends with its comma, so nothing was
  // appended above and the rest needs no closers either: one comma a round, in a loop that trims
  // from the end only, since a model stuck on commas must cost neither a call level nor a full
  // pass per comma.
  const std::string trimmed = text::trim(out);
  std::string_view rest = trimmed;
  std::string_view input = text;
  while (!rest.empty() && rest.back() == ',') {
    rest.remove_suffix(1);
    input = rest;
    rest = trim_end_view(rest);
    // A text that still ends with a comma cannot parse; only the last round needs the parser.
    if ((rest.empty() || rest.back() != ',') && parses_as_json(input)) return std::string(input);
  }
  return std::string(input);
}

}  // namespace kelvarin
