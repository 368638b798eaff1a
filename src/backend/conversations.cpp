/*
 * Stores conversations, their messages and the attachments of those messages, and looks after the
 * attachment files on disk. Saving an assistant's message also copies the images it names and
 * records them as attachments; deleting a conversation removes files that no remaining row names.
 * Messages can be loaded all at once, with attachments grouped in a map, or one by one through a
 * cursor that merges two ordered statements on one connection. That merge depends on both
 * statements sorting messages in the same way.
 */
#include "backend/conversations.h"

#include <filesystem>
#include <map>
#include <set>

#include "backend/attachment_files.h"
#include "backend/query.h"
#include "backend/reply_images.h"
#include "backend/row_decoders.h"
#include "backend/runtime_paths.h"
#include "platform/outside_file.h"
#include "support/text.h"
#include "support/log_failure.h"

namespace kelvarin {

using backend::flag;

namespace fs = std::filesystem;

namespace {

constexpr const char* kAttachmentColumns =
    "SELECT id, message_id, filename, file_path, content_type, size FROM attachments";

// The absolute, lexically normal form under which rows and files are compared.
fs::path normal_path(const std::string& stored) {
  // From a working directory of /w, "kelvarin_files/a/../b.png" becomes /w/kelvarin_files/b.png.
  // The work is done on the text alone, so symbolic links are not resolved. A path that cannot be
  // made absolute comes back empty, and callers must test for that.
  std::error_code ec;
  auto abs = fs::absolute(fs::path(text::trim(stored)), ec);
  return ec ? fs::path() : abs.lexically_normal();
}

// Copies `source` into kelvarin_files under a name no other file has: "assistant-<id>-<name>",
// else with "-2", "-3" ... before the extension.
Result<StoredFile> copy_unique(const fs::path& source, int64_t message_id) {
  auto file = open_outside_file(source.string());
  if (!file) return fail(file.error());
  auto bytes = file->read();
  if (!bytes) return fail(bytes.error());
  // For message 42 and plot.png the name asked for is "assistant-42-plot.png". The name really
  // used is in the returned StoredFile.
  return upload_attachment("assistant-" + std::to_string(message_id) + "-" + source.filename().string(), *bytes);
}

// Copies the images an assistant reply names and records them as its attachments. Only regular
// image files inside our own folders are taken: a reply cannot make us copy any other file.
void attach_reply_images(const DbHandle& db, int64_t message_id, const std::string& content) {
  // Nothing is reported to the caller: the message is already stored, and a failure here just
  // leaves it with fewer images.
  const auto paths = extract_image_path(content);
  if (paths.empty()) return;
  std::error_code ec;
  if (!ensure_files_dir()) return;
  const std::vector<fs::path> roots = {fs::path(kFilesDir), runtime_directory() / "artifacts"};
  for (const auto& p : paths) {
    const fs::path source(p);
    // With `ec` passed in, a path that cannot be examined counts as no regular file instead of
    // throwing.
    if (!fs::is_regular_file(source, ec)) continue;
    bool ours = false;
    for (const auto& root : roots) ours = ours || is_inside(source, root);
    if (!ours) continue;
    auto stored = copy_unique(source, message_id);
    // A failed copy ends the loop, and the images attached before it stay.
    if (!stored) return;
    // Taken from the stored path, not from the source, since the copy may have been given a number
    // to keep its name unique.
    const std::string name = fs::path(stored->file_path).filename().string();
    if (!save_attachment(db, message_id, name, stored->file_path, image_content_type(name), stored->size)) return;
  }
}

}  // namespace

namespace {
// Used by both the full list and the cursor, so they agree on the order. The id settles ties
// between conversations updated in the same second.
constexpr std::string_view kConversationList =
    "SELECT id, title, created_at FROM conversations ORDER BY updated_at DESC, id DESC";
// A message and its reply can share one second; the id keeps them in the order they were stored.
constexpr std::string_view kConversationMessages =
    "SELECT id, conversation_id, role, content, created_at, hide_evidence FROM messages WHERE conversation_id = ? "
    "ORDER BY created_at ASC, id ASC";
// The attachments in the order of their messages, so a cursor meets each message's right after it.
constexpr std::string_view kAttachmentsInMessageOrder =
    "SELECT a.id, a.message_id, a.filename, a.file_path, a.content_type, a.size FROM messages m JOIN attachments a "
    "ON a.message_id = m.id WHERE m.conversation_id = ? ORDER BY m.created_at ASC, m.id ASC, a.id ASC";
}  // namespace

Result<std::vector<Conversation>> list_conversations(const DbHandle& db) {
  return backend::query_all(db, kConversationList, {}, read_conversation_row);
}

Result<backend::RowCursor<Conversation>> open_conversation_list(const DbHandle& db) {
  return backend::RowCursor<Conversation>::open(db, kConversationList, {}, read_conversation_row);
}

// Titles need not be unique: the most recently updated match wins, and no match is an empty
// optional, not an error.
Result<std::optional<int64_t>> latest_conversation_titled(const DbHandle& db, const std::string& title) {
  return backend::query_optional(
      db, "SELECT id FROM conversations WHERE title = ? ORDER BY updated_at DESC, id DESC LIMIT 1", {title},
      [](const db::Row& row) -> Result<int64_t> { return row.i64(0); });
}

Result<int64_t> create_conversation(const DbHandle& db, const std::string& title) {
  const int64_t id = next_id(db);
  auto r = backend::execute(db, "INSERT INTO conversations (id, title) VALUES (?, ?)", {id, title});
  if (!r) return fail(r.error());
  return id;
}

// A failed query is returned as an error, so a caller can tell "does not exist" from "could not be
// asked".
Result<bool> conversation_exists(const DbHandle& db, int64_t conversation_id) {
  auto found = backend::query_optional(db, "SELECT 1 FROM conversations WHERE id = ?", {conversation_id},
                                       [](const db::Row& row) -> Result<int64_t> { return row.i64(0); });
  if (!found) return fail(found.error());
  return found->has_value();
}

Result<void> rename_conversation(const DbHandle& db, int64_t conversation_id, const std::string& title) {
  // Leaves updated_at alone, so a new title does not move the conversation in the list.
  return backend::execute(db, "UPDATE conversations SET title = ? WHERE id = ?", {title, conversation_id});
}

Result<void> delete_conversation(const DbHandle& db, int64_t conversation_id) {
  // Collected before the delete, while the rows that lead from the conversation to its files are
  // still there.
  std::vector<std::string> paths;
  // Files unread stay on disk; the conversation goes all the same.
  auto attached = db.pool->with([&](db::Connection& c) {
    return c.query(
        "SELECT a.file_path\n         FROM attachments a\n         JOIN messages m ON m.id = a.message_id\n         "
        "WHERE m.conversation_id = ?",
        {conversation_id}, [&](const db::Row& row) {
          if (!row.is_null(0)) paths.push_back(row.text(0));
          return true;
        });
  });
  log::if_failed("the conversation's attachments could not be read", attached);
  // Files are touched only after this has succeeded, so a failed delete leaves them all in place.
  if (auto r = backend::execute_one(db, "DELETE FROM conversations WHERE id = ?", {conversation_id}, "conversation",
                                    conversation_id);
      !r)
    return r;
  if (paths.empty()) return {};

  // Files that other rows still name stay.
  std::set<fs::path> still_named;
  auto named = db.pool->with([&](db::Connection& c) {
    return c.query(
        "SELECT file_path FROM attachments UNION SELECT file_path FROM artifacts WHERE file_path IS NOT NULL", {},
        [&](const db::Row& row) {
          // Both sides of the later comparison go through normal_path, so "kelvarin_files/a.png"
          // and "./kelvarin_files/a.png" count as one file. Artifacts are asked too, as they may
          // name the same file as an attachment.
          if (!row.is_null(0)) still_named.insert(normal_path(row.text(0)));
          return true;
        });
  });
  if (!named) return {};  // Unsure what is still in use: keep every file.
  for (const auto& stored : paths) {
    const std::string trimmed = text::trim(stored);
    if (trimmed.empty()) continue;
    const fs::path target = normal_path(trimmed);
    // An empty target is a path that could not be made absolute; it can't be compared, so its file
    // is left.
    if (target.empty() || still_named.count(target)) continue;
    std::error_code ec;
    // symlink_status looks at the link itself and not at what it points to, so a symbolic link is
    // skipped, as is a file that is already gone.
    if (!fs::is_regular_file(fs::symlink_status(target, ec))) continue;
    // A row can hold any path, so removal is confined to the attachments folder.
    if (!is_inside(target, kFilesDir)) continue;
    // An error here is dropped: the conversation is gone already, and the call still reports
    // success.
    fs::remove(target, ec);
  }
  return {};
}

Result<std::vector<Message>> load_conversation_messages(const DbHandle& db, int64_t conversation_id) {
  return db.pool->with([&](db::Connection& c) -> Result<std::vector<Message>> {
    auto messages = backend::query_all(c, kConversationMessages, {conversation_id}, read_message_row);
    if (!messages) return fail(messages.error());
    if (messages->empty()) return messages;
    // One query for the attachments of all the conversation's messages instead of one per message.
    auto attachments = backend::query_all(
        c,
        "SELECT a.id, a.message_id, a.filename, a.file_path, a.content_type, a.size FROM attachments a JOIN messages "
        "m ON m.id = a.message_id WHERE m.conversation_id = ? ORDER BY a.id ASC",
        {conversation_id}, read_attachment_row);
    if (!attachments) return fail(attachments.error());
    std::map<int64_t, std::vector<Attachment>> by_message;
    // The query sorts by attachment id and the rows are appended in turn, so each message's list
    // keeps that order.
    for (auto& a : *attachments) by_message[a.message_id].push_back(std::move(a));
    for (auto& m : *messages) {
      auto it = by_message.find(m.id);
      if (it != by_message.end()) m.attachments = std::move(it->second);
    }
    return messages;
  });
}

// Both statements are prepared on the one leased connection. On an early return the locals are
// destroyed in reverse order, so the statements go before the lease they depend on.
Result<MessageCursor> MessageCursor::open(const DbHandle& db, int64_t conversation_id) {
  auto lease = db.pool->acquire();
  if (!lease) return fail(lease.error());
  auto messages = (**lease).prepare(kConversationMessages);
  if (!messages) return fail(messages.error());
  if (auto bound = messages->bind(1, conversation_id); !bound) return fail(bound.error());
  auto attachments = (**lease).prepare(kAttachmentsInMessageOrder);
  if (!attachments) return fail(attachments.error());
  if (auto bound = attachments->bind(1, conversation_id); !bound) return fail(bound.error());
  return MessageCursor(db.pool, std::move(*lease), std::move(*messages), std::move(*attachments));
}

// Holding the pool pointer keeps the pool alive for as long as the cursor may have to give its
// connection back. An engaged `lease_` marks the cursor as open.
MessageCursor::MessageCursor(std::shared_ptr<db::Pool> pool, db::Pool::Lease lease, db::Statement messages,
                             db::Statement attachments)
    : pool_(std::move(pool)),
      lease_(std::in_place, std::move(lease)),
      messages_(std::move(messages)),
      attachments_(std::move(attachments)) {}

Result<std::optional<Message>> MessageCursor::next() {
  // After the end or an error the cursor is closed, and further calls return an empty optional.
  if (!lease_) return std::optional<Message>();
  auto more = messages_.step();
  // The end and a failure both close the cursor at once, so the connection goes back without
  // waiting for the cursor to be destroyed.
  if (!more || !*more) {
    close();
    if (!more) return fail(more.error());
    return std::optional<Message>();
  }
  auto message = read_message_row(messages_.row());
  if (!message) {
    close();
    return fail(std::move(message.error()));
  }
  // The attachments are first stepped while the messages' statement runs: one read holds both.
  if (auto attached = attach(*message); !attached) {
    close();
    return fail(attached.error());
  }
  return std::optional<Message>(std::move(*message));
}

// One step of a merge, with `pending_` holding the attachment read ahead. Take messages 5, 7 and 9
// with two attachments for 5 and one for 9: the call for 5 takes two, reads the third and keeps
// it, the call for 7 takes none, and the call for 9 takes the kept one.
Result<void> MessageCursor::attach(Message& message) {
  while (!attachments_done_) {
    if (!pending_) {
      auto more = attachments_.step();
      if (!more) return fail(more.error());
      if (!*more) {
        // Remembered so that the finished statement is not stepped again for later messages.
        attachments_done_ = true;
        break;
      }
      auto attachment = read_attachment_row(attachments_.row());
      if (!attachment) return fail(attachment.error());
      pending_ = std::move(*attachment);
    }
    // Belongs to a later message, so it waits. If the two statements sorted differently, an
    // attachment whose message had already passed would stay here and block the rest.
    if (pending_->message_id != message.id) break;
    message.attachments.push_back(std::move(*pending_));
    pending_.reset();
  }
  return {};
}

// The statements must go before the lease, or the connection would return to the pool with
// statements still open on it.
void MessageCursor::close() {
  attachments_ = db::Statement();
  messages_ = db::Statement();
  lease_.reset();
}

// Leaves `attachments` unfilled; list_message_attachments reads them separately.
Result<std::optional<Message>> find_message(const DbHandle& db, int64_t message_id) {
  return backend::query_optional(
      db, "SELECT id, conversation_id, role, content, created_at, hide_evidence FROM messages WHERE id = ?",
      {message_id}, read_message_row);
}

Result<std::vector<Attachment>> list_message_attachments(const DbHandle& db, int64_t message_id) {
  return backend::query_all(db, std::string(kAttachmentColumns) + " WHERE message_id = ? ORDER BY id ASC", {message_id},
                            read_attachment_row);
}

Result<int64_t> save_message(const DbHandle& db, int64_t conversation_id, const std::string& role,
                             const std::string& content, bool hide_evidence) {
  const int64_t id = next_id(db);
  auto stored = db.pool->with([&](db::Connection& c) -> Result<void> {
    // Asked first, so that an unknown conversation gives an error naming it and nothing is
    // inserted.
    if (auto r = backend::require(c, "SELECT 1 FROM conversations WHERE id = ?", "conversation", conversation_id); !r)
      return r;
    if (auto r = backend::execute(
            c, "INSERT INTO messages (id, conversation_id, role, content, hide_evidence) VALUES (?, ?, ?, ?, ?)",
            {id, conversation_id, role, content, flag(hide_evidence)});
        !r)
      return r;
    // Moves the conversation to the top of the list, which sorts by this column.
    return backend::execute(c, "UPDATE conversations SET updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                            {conversation_id});
  });
  if (!stored) return fail(stored.error());
  // Runs after the message row is stored, because the attachment rows refer to its id. Its outcome
  // does not change the result: the message's id is returned either way.
  if (role == "assistant") attach_reply_images(db, id, content);
  return id;
}

// Records the row and does not look at the file, so the file should be in place first, as
// attach_reply_images does it.
Result<int64_t> save_attachment(const DbHandle& db, int64_t message_id, const std::string& filename,
                                const std::string& file_path, const std::string& content_type, int64_t size) {
  const int64_t id = next_id(db);
  auto r = backend::execute(
      db, "INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES (?, ?, ?, ?, ?, ?)",
      {id, message_id, filename, file_path, content_type, size});
  if (!r) return fail(r.error());
  return id;
}

}  // namespace kelvarin
