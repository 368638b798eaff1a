#include "backend/conversations.h"

#include <filesystem>
#include <map>
#include <set>

#include "backend/query.h"
#include "backend/reply_images.h"
#include "backend/row_decoders.h"
#include "backend/runtime_paths.h"
#include "support/text.h"

namespace kelvarin {

using backend::flag;

namespace fs = std::filesystem;

namespace {

constexpr const char* kAttachmentColumns =
    "SELECT id, message_id, filename, file_path, content_type, size FROM attachments";

// The absolute, lexically normal form under which rows and files are compared.
fs::path normal_path(const std::string& stored) {
  std::error_code ec;
  auto abs = fs::absolute(fs::path(text::trim(stored)), ec);
  return ec ? fs::path() : abs.lexically_normal();
}

// Copies `source` into kelvarin_files under a name no other file has: "assistant-<id>-<name>",
// else with "-2", "-3" ... before the extension. Returns the stored name.
Result<std::string> copy_unique(const fs::path& source, int64_t message_id) {
  const std::string file_name = source.filename().string();
  const std::string base = "assistant-" + std::to_string(message_id) + "-";
  const fs::path as_name(file_name);
  const std::string stem = as_name.stem().string();
  const std::string ext = as_name.extension().string();
  for (int n = 1; n < 1000; ++n) {
    const std::string stored = n == 1 ? base + file_name : base + stem + "-" + std::to_string(n) + ext;
    std::error_code ec;
    // copy_options::none refuses an existing destination, so nothing is ever overwritten.
    if (fs::copy_file(source, fs::path(kFilesDir) / stored, fs::copy_options::none, ec)) return stored;
    if (ec != std::errc::file_exists) return fail(ec.message());
  }
  return fail("no free file name for " + file_name);
}

// Copies the images an assistant reply names and records them as its attachments. Only regular
// image files inside our own folders are taken: a reply cannot make us copy any other file.
void attach_reply_images(const DbHandle& db, int64_t message_id, const std::string& content) {
  const auto paths = extract_image_path(content);
  if (paths.empty()) return;
  std::error_code ec;
  if (!ensure_files_dir()) return;
  const std::vector<fs::path> roots = {fs::path(kFilesDir), runtime_directory() / "artifacts"};
  for (const auto& p : paths) {
    const fs::path source(p);
    if (!fs::is_regular_file(source, ec)) continue;
    bool ours = false;
    for (const auto& root : roots) ours = ours || is_inside(source, root);
    if (!ours) continue;
    auto stored = copy_unique(source, message_id);
    if (!stored) return;
    const fs::path dest = fs::path(kFilesDir) / *stored;
    const auto size = fs::file_size(dest, ec);
    if (ec) return;
    if (!save_attachment(db, message_id, *stored, dest.string(), image_content_type(*stored),
                         static_cast<int64_t>(size)))
      return;
  }
}

}  // namespace

// A message and its reply can share one second; the id keeps them in the order they were stored.
Result<std::vector<Conversation>> list_conversations(const DbHandle& db) {
  return backend::query_all(db, "SELECT id, title, created_at FROM conversations ORDER BY updated_at DESC, id DESC", {},
                            read_conversation_row);
}

Result<int64_t> create_conversation(const DbHandle& db, const std::string& title) {
  const int64_t id = next_id(db);
  auto r = backend::execute(db, "INSERT INTO conversations (id, title) VALUES (?, ?)", {id, title});
  if (!r) return fail(r.error());
  return id;
}

Result<void> rename_conversation(const DbHandle& db, int64_t conversation_id, const std::string& title) {
  return backend::execute(db, "UPDATE conversations SET title = ? WHERE id = ?", {title, conversation_id});
}

Result<void> delete_conversation(const DbHandle& db, int64_t conversation_id) {
  std::vector<std::string> paths;
  (void)db.pool->with([&](db::Connection& c) {
    return c.query(
        "SELECT a.file_path\n         FROM attachments a\n         JOIN messages m ON m.id = a.message_id\n         "
        "WHERE m.conversation_id = ?",
        {conversation_id}, [&](const db::Row& row) {
          if (!row.is_null(0)) paths.push_back(row.text(0));
          return true;
        });
  });
  if (auto r = backend::execute(db, "DELETE FROM conversations WHERE id = ?", {conversation_id}); !r) return r;
  if (paths.empty()) return {};

  // Files that other rows still name stay.
  std::set<fs::path> still_named;
  auto named = db.pool->with([&](db::Connection& c) {
    return c.query(
        "SELECT file_path FROM attachments UNION SELECT file_path FROM artifacts WHERE file_path IS NOT NULL", {},
        [&](const db::Row& row) {
          if (!row.is_null(0)) still_named.insert(normal_path(row.text(0)));
          return true;
        });
  });
  if (!named) return {};  // Unsure what is still in use: keep every file.
  for (const auto& stored : paths) {
    const std::string trimmed = text::trim(stored);
    if (trimmed.empty()) continue;
    const fs::path target = normal_path(trimmed);
    if (target.empty() || still_named.count(target)) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(target, ec))) continue;
    if (!is_inside(target, kFilesDir)) continue;
    fs::remove(target, ec);
  }
  return {};
}

Result<std::vector<Message>> load_conversation_messages(const DbHandle& db, int64_t conversation_id) {
  return db.pool->with([&](db::Connection& c) -> Result<std::vector<Message>> {
    auto messages = backend::query_all(c,
                                       "SELECT id, conversation_id, role, content, created_at, hide_evidence FROM "
                                       "messages WHERE conversation_id = ? ORDER BY created_at ASC, id ASC",
                                       {conversation_id}, read_message_row);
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
    for (auto& a : *attachments) by_message[a.message_id].push_back(std::move(a));
    for (auto& m : *messages) {
      auto it = by_message.find(m.id);
      if (it != by_message.end()) m.attachments = std::move(it->second);
    }
    return messages;
  });
}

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
    if (auto r = backend::execute(
            c, "INSERT INTO messages (id, conversation_id, role, content, hide_evidence) VALUES (?, ?, ?, ?, ?)",
            {id, conversation_id, role, content, flag(hide_evidence)});
        !r)
      return r;
    return backend::execute(c, "UPDATE conversations SET updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                            {conversation_id});
  });
  if (!stored) return fail(stored.error());
  if (role == "assistant") attach_reply_images(db, id, content);
  return id;
}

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
