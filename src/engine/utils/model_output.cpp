#include "engine/utils/model_output.h"

#include <vector>

#include "support/json.h"
#include "support/json_scan.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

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

// The end (one past) of the balanced value that opens at `open`.
std::optional<size_t> balanced_end(std::string_view s, size_t open) {
  std::vector<char> closers;
  JsonStringWalk walk;
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (!walk.structural(c)) continue;
    if (c == '{')
      closers.push_back('}');
    else if (c == '[')
      closers.push_back(']');
    else if (c == '}' || c == ']') {
      if (closers.empty() || closers.back() != c) return std::nullopt;
      closers.pop_back();
      if (closers.empty()) return i + 1;
    }
  }
  return std::nullopt;
}

std::optional<Json> scan_json(std::string_view s, const std::function<bool(const Json&)>& accept,
                              TrailingCommas commas) {
  // A bound on failed starts keeps a reply full of stray brackets from costing quadratic time.
  int failed_starts = 0;
  for (size_t i = 0; i < s.size() && failed_starts < 256; ++i) {
    if (s[i] != '{' && s[i] != '[') continue;
    const auto end = balanced_end(s, i);
    if (!end) {
      ++failed_starts;
      continue;
    }
    const std::string_view span = s.substr(i, *end - i);
    Json value = commas == TrailingCommas::Repair ? parse_mending_commas(span) : Json::parse(span, nullptr, false);
    if (value.is_discarded()) {
      ++failed_starts;
      continue;
    }
    if (accept(value)) return value;
    i = *end - 1;  // a whole value that is not wanted: nothing inside it stands on its own
  }
  return std::nullopt;
}

// In a reasoning block that is never closed, the answer written after the reasoning: a JSON value
// or a fenced block that starts a later line and ends the reply. A value inside a sentence, or one
// with words after it, is the model thinking aloud and is not an answer.
std::string_view trailing_answer(std::string_view reasoning) {
  const std::string_view body = text::trim_end_view(reasoning);
  const bool fenced = body.size() >= 2 * kFence.size() && body.ends_with(kFence);
  if (!fenced && !body.ends_with('}') && !body.ends_with(']')) return {};
  const size_t closing_fence = body.size() - kFence.size();
  int attempts = 0;  // bounded like the scan above
  for (size_t nl = body.find('\n'); nl != std::string_view::npos && attempts < 256; nl = body.find('\n', nl + 1)) {
    const size_t first = body.find_first_not_of(" \t\r", nl + 1);
    if (first == std::string_view::npos) break;
    const std::string_view line = body.substr(first);
    if (fenced) {
      if (line.starts_with(kFence) && first < closing_fence &&
          body.find(kFence, first + kFence.size()) == closing_fence)
        return line;
      continue;
    }
    if (line.front() != '{' && line.front() != '[') continue;
    ++attempts;
    if (balanced_end(body, first) == body.size()) return line;
  }
  return {};
}

}  // namespace

namespace {

// The tags small models put around their reasoning; a block opened by one may be closed by either.
// Some servers print the tags JSON-escaped (the six characters \u003c as text), and some print the
// reasoning between "Thinking..." and "...done thinking." lines instead.
constexpr std::string_view kTagNames[] = {"thinking", "think"};
constexpr std::string_view kThinkingOpen = "Thinking...";
constexpr std::string_view kThinkingClose = "...done thinking.";
constexpr std::string_view kEscapedLess = "\\u003c";
constexpr std::string_view kEscapedGreater = "\\u003e";

struct FoundTag {
  size_t at = 0;
  size_t end = 0;
  bool closes = false;
};

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if ((s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i]) != prefix[i]) return false;
  return true;
}

// Only blanks stand between the start of its line and `at`.
bool opens_line(std::string_view s, size_t at) {
  while (at > 0 && (s[at - 1] == ' ' || s[at - 1] == '\t')) --at;
  return at == 0 || s[at - 1] == '\n' || s[at - 1] == '\r';
}

// The reasoning tag that starts at `at`, in any of its forms.
std::optional<FoundTag> tag_at(std::string_view s, size_t at) {
  std::string_view rest = s.substr(at);
  if (rest.starts_with(kThinkingOpen) && opens_line(s, at)) return FoundTag{at, at + kThinkingOpen.size(), false};
  if (rest.starts_with(kThinkingClose)) return FoundTag{at, at + kThinkingClose.size(), true};
  std::string_view closer;
  if (rest.starts_with('<')) {
    rest.remove_prefix(1);
    closer = ">";
  } else if (starts_with_nocase(rest, kEscapedLess)) {
    rest.remove_prefix(kEscapedLess.size());
    closer = kEscapedGreater;
  } else {
    return std::nullopt;
  }
  const bool closes = rest.starts_with('/');
  if (closes) rest.remove_prefix(1);
  for (const std::string_view name : kTagNames) {
    if (!rest.starts_with(name)) continue;
    const std::string_view after = rest.substr(name.size());
    if (closer == ">" ? after.starts_with('>') : starts_with_nocase(after, closer))
      return FoundTag{at, s.size() - after.size() + closer.size(), closes};
  }
  return std::nullopt;
}

// The first reasoning tag at or after `from` (only closing ones when `closing_only`). Walks the
// characters a tag may start with once, so a reply full of tags costs no more than its length.
std::optional<FoundTag> next_reasoning_tag(std::string_view s, size_t from, bool closing_only) {
  for (size_t at = s.find_first_of("<\\T.", from); at != std::string_view::npos;
       at = s.find_first_of("<\\T.", at + 1)) {
    if (auto tag = tag_at(s, at); tag && (tag->closes || !closing_only)) return tag;
  }
  return std::nullopt;
}

}  // namespace

std::string strip_reasoning(std::string_view text, ReplyUse use) {
  std::string out;
  size_t from = 0;
  while (auto tag = next_reasoning_tag(text, from, false)) {
    if (tag->closes) {
      // A closing tag without its opening one: what came before it was the reasoning.
      out.clear();
      from = tag->end;
      continue;
    }
    out.append(text.substr(from, tag->at - from));
    const auto close = next_reasoning_tag(text, tag->end, true);
    if (!close) {
      // Never closed: nothing after the tag is acted on; an answer that ends the reply may be shown.
      if (use == ReplyUse::Show) out.append(trailing_answer(text.substr(tag->end)));
      return out;
    }
    from = close->end;
  }
  out.append(text.substr(from));
  return out;
}

std::string answer_text(std::string_view reply, ReplyUse use) {
  // A reply that is one JSON value holds no reasoning outside its strings.
  std::string visible = parses_as_json(reply) ? std::string(reply) : strip_reasoning(reply, use);
  if (use == ReplyUse::Act) {
    // Thinking aloud without tags ("Okay, ... {a} is one option ... Alright.\n\n{b}"): a value
    // on its own lines that ends a reply opened by prose is the answer, not one weighed before it.
    const std::string_view body = text::trim_end_view(visible);
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && body[first] != '{' && body[first] != '[' && body[first] != '"' &&
        body.substr(first, kFence.size()) != kFence) {
      if (const std::string_view tail = trailing_answer(body); !tail.empty()) visible = std::string(tail);
    }
  }
  const std::string trimmed = text::trim(visible);
  if (!trimmed.starts_with('"')) return visible;
  const Json value = Json::parse(trimmed, nullptr, false);
  if (value.is_discarded() || !value.is_string()) return visible;
  // An object or list sent as the text of a JSON string: decoded once, never again.
  std::string inner = value.get<std::string>();
  const std::string inner_trimmed = text::trim(inner);
  if (inner_trimmed.starts_with('{') || inner_trimmed.starts_with('[')) return inner;
  return visible;
}

std::optional<Json> first_json_value(std::string_view answer, const std::function<bool(const Json&)>& accept,
                                     TrailingCommas commas) {
  return scan_json(answer, accept, commas);
}

std::optional<Json> leading_json_value(std::string_view text, TrailingCommas commas) {
  const size_t open = text.find_first_not_of(" \t\r\n");
  if (open == std::string_view::npos || (text[open] != '{' && text[open] != '[')) return std::nullopt;
  const auto end = balanced_end(text, open);
  if (!end) return std::nullopt;
  const std::string_view span = text.substr(open, *end - open);
  Json value = commas == TrailingCommas::Repair ? parse_mending_commas(span) : Json::parse(span, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string drop_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  JsonStringWalk walk;
  for (const char c : text) {
    if (walk.structural(c) && (c == '}' || c == ']')) {
      // Only white space and commas are dropped here, so each byte goes at most once.
      size_t keep = out.size();
      while (keep > 0 && (out[keep - 1] == ',' || out[keep - 1] == ' ' || out[keep - 1] == '\t' ||
                          out[keep - 1] == '\n' || out[keep - 1] == '\r'))
        --keep;
      if (out.find(',', keep) != std::string::npos) out.erase(keep);
    }
    out += c;
  }
  return out;
}

Json parse_mending_commas(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (!value.is_discarded() || text.find(',') == std::string_view::npos) return value;
  return Json::parse(drop_trailing_commas(text), nullptr, false);
}

bool parses_as_json(std::string_view text) {
  // nlohmann accepts trailing JSON white space and rejects anything else after the value.
  return !Json::parse(text.begin(), text.end(), nullptr, false).is_discarded();
}

std::string clean_model_output(std::string_view text, ReplyUse use) {
  const std::string candidate = candidate_of(answer_text(text, use));
  const size_t brace = candidate.find('{');
  if (brace == std::string::npos) return candidate;
  std::string from_brace = candidate.substr(brace);
  if (parses_as_json(from_brace)) return from_brace;
  // Junk after the object, or the object twice: the first whole object is the answer.
  if (auto first = scan_json(
          candidate, [](const Json& v) { return v.is_object(); }, TrailingCommas::Repair))
    return to_compact(*first);
  return close_and_mend_json(from_brace);
}

namespace {

// The text with the quote, brackets and braces that a cut-off JSON text lacks appended.
std::string with_closers(std::string_view text) {
  std::string out(text);
  std::vector<char> closers;
  JsonStringWalk walk;
  for (const char c : text) {
    if (!walk.structural(c)) continue;
    if (c == '{')
      closers.push_back('}');
    else if (c == '[')
      closers.push_back(']');
    else if ((c == '}' || c == ']') && !closers.empty() && closers.back() == c)
      closers.pop_back();
  }
  if (walk.in_string()) out += '"';
  while (!closers.empty()) {
    out += closers.back();
    closers.pop_back();
  }
  return out;
}

}  // namespace

std::string close_open_json(std::string_view text) {
  const std::string out = with_closers(text);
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
    rest = text::trim_end_view(rest);
    // A text that still ends with a comma cannot parse; only the last round needs the parser.
    if ((rest.empty() || rest.back() != ',') && parses_as_json(input)) return std::string(input);
  }
  return std::string(input);
}

std::string close_and_mend_json(std::string_view text) {
  const std::string closed = close_open_json(text);
  if (parses_as_json(closed)) return closed;
  std::string mended = drop_trailing_commas(with_closers(text));
  return parses_as_json(mended) ? mended : closed;
}

}  // namespace kelvarin
