#include "engine/system/conversation_title.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "engine/utils/model_output.h"
#include "engine/utils/non_answer.h"
#include "support/json.h"
#include "support/text.h"

namespace kelvarin {

namespace {

struct QuotePair {
  std::string_view open, close;
};
constexpr QuotePair kQuotes[] = {{"\"", "\""},         {"'", "'"},           {"`", "`"},           {"\u201c", "\u201d"},
                                 {"\u2018", "\u2019"}, {"\u00ab", "\u00bb"}, {"\u201e", "\u201c"}, {"**", "**"}};

// The pair whose opening quote the text starts with.
const QuotePair* opening_quote(std::string_view text) {
  for (const QuotePair& q : kQuotes)
    if (text.starts_with(q.open)) return &q;
  return nullptr;
}

// A line made only of quoted copies ("Ledger Chat" "Ledger Chat", or alternatives between commas
// or slashes): the first of them. Any other line as it is.
std::string first_of_quoted_run(const std::string& line) {
  std::string_view rest = line;
  std::optional<std::string> first;
  int pieces = 0;
  for (;;) {
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" ,;/|")));
    if (rest.empty()) break;
    const QuotePair* q = opening_quote(rest);
    if (!q) return line;
    const size_t close = rest.find(q->close, q->open.size());
    if (close == std::string_view::npos) return line;
    if (!first) first = std::string(rest.substr(q->open.size(), close - q->open.size()));
    rest.remove_prefix(close + q->close.size());
    ++pieces;
  }
  return pieces > 1 && first ? text::trim(*first) : line;
}

// The text without the quotes that stand around all of it, a pair at a time.
std::string unquoted(std::string text) {
  for (bool found = true; found;) {
    found = false;
    for (const QuotePair& q : kQuotes) {
      if (text.size() < q.open.size() + q.close.size() || !text.starts_with(q.open) || !text.ends_with(q.close))
        continue;
      const std::string_view inner =
          std::string_view(text).substr(q.open.size(), text.size() - q.open.size() - q.close.size());
      // "Ledger" and "Chat" is quoted twice, not once around all of it.
      if (inner.find(q.close) != std::string_view::npos) continue;
      text = text::trim(inner);
      found = true;
      break;
    }
  }
  return text;
}

// Whether the character ends a line: "\n" is not the only break models and editors write.
bool breaks_line(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The first line of the text from `i` on that holds more than white space, with each other control
// character (a tab, a bell, an escape) turned into a space and runs of white space made one; `i`
// moves past it.
std::string next_line_with_text(std::string_view text, size_t& at) {
  std::string line;
  bool space = false;
  while (at < text.size()) {
    const text::CodePoint c = text::code_point_at(text, at);
    const size_t start = at;
    at += c.size;
    if (c.valid && breaks_line(c.value)) {
      if (!line.empty()) break;
      space = false;
      continue;
    }
    if (!c.valid || text::is_control(c.value) || text::is_white_space(c.value)) {
      space = !line.empty();
      continue;
    }
    if (space) line += ' ';
    space = false;
    line.append(text.substr(start, c.size));
  }
  return line;
}

size_t word_count(std::string_view line) {
  size_t words = 0;
  bool in_word = false;
  for (const char c : line) {
    const bool blank = c == ' ';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

// A line that leads up to the title ("Here is a title:") or thinks aloud in sentences ("Okay, the
// user asks about a ledger, so a short title would be best."), where a few words were asked for.
bool reasoning_line(std::string_view line) {
  if (line.ends_with(':')) return true;
  return word_count(line) > 8 && (line.ends_with('.') || line.ends_with('?') || line.ends_with('!'));
}

bool has_letter_or_digit(std::string_view text) {
  for (char32_t c : text::code_points(text))
    if (text::is_letter_or_digit(c)) return true;
  return false;
}

// The words of a title sent as JSON: a string, or an object's "title" (or its one string member).
// Nothing for other JSON: its first line would be a bracket.
std::optional<std::string> title_in_json(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return std::nullopt;
  if (auto it = value.find("title"); it != value.end() && it->is_string()) return it->get<std::string>();
  if (value.size() == 1 && value.begin()->is_string()) return value.begin()->get<std::string>();
  return std::nullopt;
}

// A fence line of any length ("``json", "```", "~~~"): markup around the title, not the title.
bool fence_line(std::string_view line) {
  const size_t marks = line.find_first_not_of(line.starts_with('~') ? "~" : "`");
  if (line.size() < 2 || (line[0] != '`' && line[0] != '~') || marks == 1) return false;
  if (marks == std::string_view::npos) return true;
  return line.find(' ', marks) == std::string_view::npos;  // an info word at most
}

// A line that ends like a sentence: the prose around a title when another line follows.
bool sentence_line(std::string_view line) { return line.ends_with('.') || line.ends_with('!') || line.ends_with('?'); }

// Lines of reasoning looked past before the reply counts as no title at all.
constexpr int kLinesLookedAt = 20;

}  // namespace

std::optional<std::string> title_from_reply(std::string_view reply) {
  if (non_answer(answer_text(reply, ReplyUse::Show))) return std::nullopt;
  std::string cleaned = clean_model_output(reply, ReplyUse::Show);
  if (cleaned.starts_with('{') || cleaned.starts_with('[')) {
    const Json value = Json::parse(cleaned, nullptr, false);
    if (!value.is_discarded()) {
      auto words = title_in_json(value);
      if (!words) return std::nullopt;
      cleaned = std::move(*words);
    }
  }
  size_t at = 0;
  // The first line that could be the title, unless it reads as a sentence and a later line does not
  // ("Here is what I found." then the title).
  std::optional<std::string> candidate;
  for (int looked = 0; looked < kLinesLookedAt; ++looked) {
    const std::string line = next_line_with_text(cleaned, at);
    if (line.empty()) break;
    if (reasoning_line(line) || fence_line(line)) continue;
    const bool sentence = sentence_line(line);
    if (!candidate) candidate = line;
    if (!sentence) {
      candidate = line;
      break;
    }
  }
  if (!candidate) return std::nullopt;
  std::string title = text::trim(text::truncate_bytes(unquoted(first_of_quoted_run(*candidate)), kTitleMaxBytes));
  // A bracket, a dash or a row of dots names nothing.
  if (!has_letter_or_digit(title)) return std::nullopt;
  return title;
}

}  // namespace kelvarin
