#pragma once
// Conversations, their messages and the files attached to messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Conversations, most recently touched first.
Result<std::vector<Conversation>> list_conversations(const DbHandle& db);
Result<int64_t> create_conversation(const DbHandle& db, const std::string& title);
//! Renames without touching updated_at.
Result<void> rename_conversation(const DbHandle& db, int64_t conversation_id, const std::string& title);
//! Deletes the conversation (messages, attachments, artifacts and work items go with it), then
//! removes those of its attachment files that lie inside kelvarin_files and that no remaining row
//! names.
Result<void> delete_conversation(const DbHandle& db, int64_t conversation_id);
//! Messages oldest first (ties by id), each with its attachments.
Result<std::vector<Message>> load_conversation_messages(const DbHandle& db, int64_t conversation_id);
//! One message without its attachments, or nullopt when no row has that id.
Result<std::optional<Message>> find_message(const DbHandle& db, int64_t message_id);
Result<std::vector<Attachment>> list_message_attachments(const DbHandle& db, int64_t message_id);
//! Stores a message and touches the conversation. For an assistant message, image files that
//! the reply names inside the program's own folders are copied into kelvarin_files and recorded
//! as attachments of the reply (failures there end that step silently).
Result<int64_t> save_message(const DbHandle& db, int64_t conversation_id, const std::string& role,
                             const std::string& content, bool hide_evidence);
Result<int64_t> save_attachment(const DbHandle& db, int64_t message_id, const std::string& filename,
                                const std::string& file_path, const std::string& content_type, int64_t size);

}  // namespace kelvarin
