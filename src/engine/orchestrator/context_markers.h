#pragma once
// Marker lines (selected artifacts, work items, attached images) inside stored messages, and the
// recent-conversation lines built from the messages without them.
#include <string>
#include <string_view>
#include <vector>

#include "records/rows.h"

namespace kelvarin {

//! How many of the newest messages the recent-conversation context shows.
inline constexpr size_t kRecentMessages = 6;

//! Splits at line feeds; a carriage return before a line feed belongs to the break, and a final
//! line break opens no further line.
std::vector<std::string_view> split_message_lines(std::string_view text);
//! False for a marker line, true for every other line.
bool is_visible_message_line(std::string_view line);
//! The text without its marker lines, trimmed.
std::string strip_context_markers(std::string_view text);
//! "[ROLE]: text" for each of the last `count` messages, oldest first; texts cut to 300 bytes.
std::vector<std::string> format_history_lines(const std::vector<Message>& messages, size_t count);
//! The recent-conversation context of a conversation: empty below three messages.
std::string recent_conversation_context(const std::vector<Message>& messages);

}  // namespace kelvarin
