#pragma once
// Conversations, their messages and the files attached to messages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/row_cursor.h"
#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Conversations, most recently touched first.
Result<std::vector<Conversation>> list_conversations(const DbHandle& db);
//! The same rows one at a time, for an answer written while they are read.
Result<backend::RowCursor<Conversation>> open_conversation_list(const DbHandle& db);
//! The most recently updated conversation with exactly this title, or nullopt when none has it:
//! one lookup in an index, whatever the number of conversations.
Result<std::optional<int64_t>> latest_conversation_titled(const DbHandle& db, const std::string& title);
Result<int64_t> create_conversation(const DbHandle& db, const std::string& title);
//! Whether a conversation with this id is stored.
Result<bool> conversation_exists(const DbHandle& db, int64_t conversation_id);
//! Renames without touching updated_at.
Result<void> rename_conversation(const DbHandle& db, int64_t conversation_id, const std::string& title);
//! Deletes the conversation (messages, attachments, artifacts and work items go with it), then
//! removes those of its attachment files that lie inside kelvarin_files and that no remaining row
//! names.
Result<void> delete_conversation(const DbHandle& db, int64_t conversation_id);
//! Messages oldest first (ties by id), each with its attachments.
Result<std::vector<Message>> load_conversation_messages(const DbHandle& db, int64_t conversation_id);

//! The same messages one at a time, for an answer written while they are read. The messages and
//! their attachments are two statements in one read of the pool's connection, which the cursor
//! keeps until its last message (or until it ends).
class MessageCursor {
 public:
  static Result<MessageCursor> open(const DbHandle& db, int64_t conversation_id);
  MessageCursor(MessageCursor&&) noexcept = default;
  MessageCursor& operator=(MessageCursor&&) = delete;
  //! The next message with its attachments; nullopt after the last one.
  Result<std::optional<Message>> next();

 private:
  MessageCursor(std::shared_ptr<db::Pool> pool, db::Pool::Lease lease, db::Statement messages,
                db::Statement attachments);
  Result<void> attach(Message& message);
  void close();

  std::shared_ptr<db::Pool> pool_;  // outlives the lease
  std::optional<db::Pool::Lease> lease_;
  db::Statement messages_;  // both statements are the connection's: declared after the lease
  db::Statement attachments_;
  std::optional<Attachment> pending_;  // read ahead: the first attachment of a later message
  bool attachments_done_ = false;
};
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
