#pragma once
// The recent-conversation lines built from stored messages without their marker lines.
#include <string>
#include <vector>

#include "records/marker_lines.h"
#include "records/rows.h"

namespace kelvarin {

//! How many of the newest messages the recent-conversation context shows.
inline constexpr size_t kRecentMessages = 6;

//! "[ROLE]: text" for each of the last `count` messages, oldest first; texts cut to 300 bytes.
std::vector<std::string> format_history_lines(const std::vector<Message>& messages, size_t count);
//! The recent-conversation context of a conversation: empty below three messages.
std::string recent_conversation_context(const std::vector<Message>& messages);

}  // namespace kelvarin
