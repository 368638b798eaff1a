#include "engine/orchestrator/context_markers.h"

#include "support/text.h"

namespace kelvarin {

namespace {
constexpr size_t kHistoryTextBytes = 300;
}  // namespace

std::vector<std::string_view> split_message_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_visible_message_line(std::string_view line) {
  const std::string t = text::trim(line);
  if (t == "ARTIFACT_CONTEXT:" || t == "WORK_ITEM_CONTEXT:") return false;
  if ((text::starts_with(t, "[[ATTACH_IMAGE:") || text::starts_with(t, "[[ARTIFACT_REF:") ||
       text::starts_with(t, "[[WORK_ITEM_REF:")) &&
      text::ends_with(t, "]]"))
    return false;
  return true;
}

std::string strip_context_markers(std::string_view text) {
  std::string kept;
  bool first = true;
  for (const auto line : split_message_lines(text)) {
    if (!is_visible_message_line(line)) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return text::trim(kept);
}

std::vector<std::string> format_history_lines(const std::vector<Message>& messages, size_t count) {
  const size_t skip = messages.size() > count ? messages.size() - count : 0;
  std::vector<std::string> lines;
  for (size_t i = skip; i < messages.size(); ++i) {
    const std::string body = strip_context_markers(messages[i].content);
    lines.push_back("[" + text::to_upper(messages[i].role) +
                    "]: " + std::string(text::truncate_bytes(body, kHistoryTextBytes)));
  }
  return lines;
}

std::string recent_conversation_context(const std::vector<Message>& messages) {
  if (messages.size() < 3) return {};
  return "Recent conversation context (current session only):\n" +
         text::join(format_history_lines(messages, kRecentMessages), "\n");
}

}  // namespace kelvarin
