#include "engine/system/conversation_title.h"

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

}  // namespace

std::optional<std::string> title_from_reply(std::string_view reply) {
  if (non_answer(answer_text(reply, ReplyUse::Show))) return std::nullopt;
  const std::string cleaned = clean_model_output(reply, ReplyUse::Show);
  std::string line;
  for (std::string_view rest = cleaned; !rest.empty();) {
    const size_t end = rest.find('\n');
    line = text::trim(rest.substr(0, end));
    if (!line.empty() || end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string title = text::trim(text::truncate_bytes(unquoted(std::move(line)), kTitleMaxBytes));
  if (title.empty()) return std::nullopt;
  return title;
}

}  // namespace kelvarin
