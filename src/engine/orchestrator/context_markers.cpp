/*
 * Renders the newest messages of a conversation as role-tagged lines and puts them under a
 * heading.
 */
#include "engine/orchestrator/context_markers.h"

#include "support/text.h"

namespace kelvarin {

namespace {
constexpr size_t kHistoryTextBytes = 300;
}  // namespace

std::vector<std::string> format_history_lines(const std::vector<Message>& messages, size_t count) {
  // Compared before subtracting because size_t would wrap: with count 6, 10 messages skip 4 and 4
  // messages skip none.
  const size_t skip = messages.size() > count ? messages.size() - count : 0;
  std::vector<std::string> lines;
  for (size_t i = skip; i < messages.size(); ++i) {
    // Stripped before the cut, so marker lines use up none of the 300 bytes.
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
