#include "engine/system/conversation_title.h"

#include <algorithm>
#include <cstdint>

#include "engine/utils/model_output.h"
#include "engine/utils/non_answer.h"
#include "support/text.h"

namespace kelvarin {

namespace {

struct QuotePair {
  std::string_view open, close;
};
constexpr QuotePair kQuotes[] = {{"\"", "\""},         {"'", "'"},           {"`", "`"},          {"\u201c", "\u201d"},
                                 {"\u2018", "\u2019"}, {"\u00ab", "\u00bb"}, {"\u201e", "\u201c"}};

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

// The first line of the text that holds more than white space, with each other control character
// (a tab, a bell, an escape) turned into a space and runs of white space made one.
std::string first_line_with_text(std::string_view text) {
  std::string line;
  bool space = false;
  for (size_t at = 0; at < text.size();) {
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

}  // namespace

std::optional<std::string> title_from_reply(std::string_view reply) {
  if (non_answer(answer_text(reply, ReplyUse::Show))) return std::nullopt;
  const std::string cleaned = clean_model_output(reply, ReplyUse::Show);
  std::string title = text::trim(text::truncate_bytes(unquoted(first_line_with_text(cleaned)), kTitleMaxBytes));
  if (title.empty()) return std::nullopt;
  return title;
}

}  // namespace kelvarin
