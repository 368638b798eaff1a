// Conversations, messages and attachments: ordering with ties by id, reply images copied only
// from our own folders under unique names, and file removal on delete limited to kelvarin_files
// files that no other row names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/conversations.h"
#include "backend/runtime_paths.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using ConversationsTest = testing::FreshDbTest;

// Makes the parent folders first, because an ofstream creates none and would fail without a word.
// Binary mode keeps the file as long as the string, which the size checks rely on, such as 7 for
// "PNGDATA".
void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The attachments of one stored message, as the conversation's messages carry them.
std::vector<Attachment> attachments_of(const DbHandle& db, int64_t conversation, int64_t message) {
  auto messages = load_conversation_messages(db, conversation);
  EXPECT_TRUE(messages) << messages.error().to_string();
  if (messages)
    for (const Message& m : *messages)
      if (m.id == message) return m.attachments;
  // Also reached when the load failed, so an empty result from here comes with a recorded failure
  // and can't pass for a message without attachments.
  ADD_FAILURE() << "no message " << message;
  return {};
}

TEST_F(ConversationsTest, ListOrderFollowsTouches) {
  auto& db = start();
  const int64_t a = *create_conversation(db, "A");
  const int64_t b = *create_conversation(db, "B");
  // Puts both rows on one second, so that the first listing has nothing but the id to order them
  // by.
  ASSERT_TRUE(exec("UPDATE conversations SET created_at = '2026-03-14 13:11:34', updated_at = '2026-03-14 13:11:34'"));
  auto list = list_conversations(db);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->front().id, b);  // same second: the newer id first
  EXPECT_EQ(list->front().created_at, "2026-03-14 13:11:34");

  ASSERT_TRUE(save_message(db, a, "user", "hi", false));
  // A has the lower id, so it can lead only because saving the message moved its update time past
  // the fixed one.
  EXPECT_EQ(list_conversations(db)->front().id, a);
  ASSERT_TRUE(rename_conversation(db, b, "Renamed"));
  list = list_conversations(db);
  // A rename doesn't count as a touch. Had it set the update time, B would lead now, by a later
  // second or by its higher id within the same one.
  EXPECT_EQ(list->front().id, a);
  EXPECT_EQ(list->back().title, "Renamed");
}

TEST_F(ConversationsTest, MessagesInStoredOrderWithAttachments) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  std::vector<int64_t> ids;
  for (const char* role : {"user", "assistant", "user", "assistant"})
    ids.push_back(*save_message(db, conv, role, std::string(role) + " text", false));
  // All in one second, as a message and its reply usually are.
  ASSERT_TRUE(exec("UPDATE messages SET created_at = '2026-03-14 13:11:34'"));
  // Saved with b.txt before a.png, so the checks below tell the order of saving from an order by
  // name.
  ASSERT_TRUE(save_attachment(db, ids[2], "b.txt", "kelvarin_files/b.txt", "text/plain", 3));
  ASSERT_TRUE(save_attachment(db, ids[2], "a.png", "kelvarin_files/a.png", "image/png", 10));
  auto messages = load_conversation_messages(db, conv);
  ASSERT_TRUE(messages) << messages.error().to_string();
  ASSERT_EQ(messages->size(), 4u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ((*messages)[i].id, ids[i]);
  EXPECT_EQ((*messages)[1].role, "assistant");
  EXPECT_TRUE((*messages)[0].attachments.empty());
  ASSERT_EQ((*messages)[2].attachments.size(), 2u);
  EXPECT_EQ((*messages)[2].attachments[0].filename, "b.txt");
  EXPECT_EQ((*messages)[2].attachments[1].size, 10);
  // A conversation id that matches nothing loads as an empty list and not as an error.
  EXPECT_TRUE(load_conversation_messages(db, conv + 1)->empty());
}

// A request reads the newest messages, the older ones with attachments and the newest older user
// message, in stored order; the other older messages stay unread.
TEST_F(ConversationsTest, RequestMessagesAreTheRecentOnesAndThoseThePromptsUse) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  const int64_t other = *create_conversation(db, "other");
  // A message in a second conversation, which would show up in the id comparison below if the
  // query weren't limited to conv.
  ASSERT_TRUE(save_message(db, other, "user", "elsewhere", false));
  std::vector<int64_t> ids;
  for (const char* role : {"user", "assistant", "user", "assistant", "user", "assistant", "assistant", "assistant"})
    ids.push_back(*save_message(db, conv, role, std::string(role) + " text", false));
  ASSERT_TRUE(exec("UPDATE messages SET created_at = '2026-03-14 13:11:34'"));
  // Message 0 is older than the recent window in the first three cases. Message 6 falls inside it
  // for 3, 4 and 20, but is an older one when the window is 1.
  ASSERT_TRUE(save_attachment(db, ids[0], "a.txt", "kelvarin_files/a.txt", "text/plain", 1));
  ASSERT_TRUE(save_attachment(db, ids[6], "b.png", "kelvarin_files/b.png", "image/png", 1));

  struct Case {
    int64_t recent;
    std::vector<size_t> expected;  // indexes into ids
  };
  // With 3 the window is 5, 6, 7 and the newest user message before it is 4. With 4 the window
  // takes in 4 itself, so that role moves back to 2. With 1 the window is 7, and 0 and 6 come for
  // their attachments. 20 exceeds the eight stored messages and gives them all.
  for (const auto& c : std::vector<Case>{
           {3, {0, 4, 5, 6, 7}},     // the first for its attachment, the fifth as the newest older user message
           {4, {0, 2, 4, 5, 6, 7}},  // the second and the fourth stay unread
           {1, {0, 4, 6, 7}},        // an older one with attachments comes in stored order
           {20, {0, 1, 2, 3, 4, 5, 6, 7}},
       }) {
    auto got = load_request_messages(db, conv, c.recent);
    ASSERT_TRUE(got) << got.error().to_string();
    std::vector<int64_t> want;
    for (size_t i : c.expected) want.push_back(ids[i]);
    std::vector<int64_t> have;
    for (const auto& m : *got) have.push_back(m.id);
    // Comparing whole vectors catches a wrong order, a duplicate and an extra message as well as a
    // missing one.
    EXPECT_EQ(have, want) << "recent " << c.recent;
    // Older messages must arrive with their attachments loaded, just like those in the window; the
    // rest carry none.
    for (const auto& m : *got)
      EXPECT_EQ(m.attachments.size(), (m.id == ids[0] || m.id == ids[6]) ? 1u : 0u) << "recent " << c.recent;
  }
  EXPECT_TRUE(load_request_messages(db, conv + 100, 6)->empty());
}

TEST_F(ConversationsTest, SaveMessageFailures) {
  auto& db = start();
  auto r = save_message(db, 4242, "user", "orphan", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(r.error().to_string(), "conversation 4242 does not exist");
  // Written with plain SQL to get a NULL created_at into the table. The listing must then fail as
  // a whole and name the column, not skip the row.
  ASSERT_TRUE(exec("INSERT INTO conversations (id, title, created_at) VALUES (1, 't', NULL)"));
  auto list = list_conversations(db);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().to_string(), "error decoding column \"created_at\": unexpected null");
}

TEST_F(ConversationsTest, ReplyImagesAreCopiedFromOurFoldersOnly) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  // A subfolder and an upper-case extension: both have to be accepted, and the copy keeps the case
  // of the name.
  const fs::path ours = fs::absolute("kelvarin_files/shots/shot.PNG");
  write_file(ours, "PNGDATA");
  const fs::path elsewhere = fs::absolute("outside/secret.png");
  write_file(elsewhere, "SECRET");
  fs::create_directories("kelvarin_files/links");
  // The link itself lies in our folder while its target doesn't, so a check of the path as written
  // would let the outside file in.
  fs::create_symlink(elsewhere, "kelvarin_files/links/link.png");

  // Four mentions in three forms: shot.PNG by marker and by Markdown image, then the outside file
  // and the link as bare paths.
  const std::string content = "Done.\n[[ATTACH_IMAGE:" + ours.string() + "]]\n![again](" + ours.string() + ")\n" +
                              elsewhere.string() + "\n" + fs::absolute("kelvarin_files/links/link.png").string();
  const int64_t id = *save_message(db, conv, "assistant", content, false);
  const auto atts = attachments_of(db, conv, id);
  // The two mentions of shot.PNG count once, and the outside file and the link to it are left out,
  // so four mentions give one attachment.
  ASSERT_EQ(atts.size(), 1u);
  // The message id goes into the name and the subfolder "shots" is dropped: the copy lies directly
  // in kelvarin_files.
  const std::string stored = "assistant-" + std::to_string(id) + "-shot.PNG";
  EXPECT_EQ(atts[0].filename, stored);
  EXPECT_EQ(atts[0].file_path, "kelvarin_files/" + stored);
  // The bytes written are no real PNG, so this type can't come from the content.
  EXPECT_EQ(atts[0].content_type, "image/png");
  EXPECT_EQ(atts[0].size, 7);
  EXPECT_TRUE(fs::is_regular_file("kelvarin_files/" + stored));

  // A user message is never scanned.
  const int64_t user = *save_message(db, conv, "user", "[[ATTACH_IMAGE:" + ours.string() + "]]", false);
  EXPECT_TRUE(attachments_of(db, conv, user).empty());
}

TEST_F(ConversationsTest, ReplyImagesWithOneNameGetUniqueFiles) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  const fs::path first = fs::absolute("kelvarin_files/a/pic.png");
  // A private runtime folder of this test's own.
  fs::create_directories("xdg");
  fs::permissions("xdg", fs::perms::owner_all);
  // Has to be set before runtime_directory() is called below, so that the second picture lands in
  // this test's folder.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", fs::absolute("xdg").string());
  // A second folder that images may be copied from, holding a file with the same name as the
  // first.
  const fs::path second = runtime_directory() / "artifacts" / "pic.png";
  write_file(first, "one");
  write_file(second, "two!");
  const int64_t id = *save_message(db, conv, "assistant", first.string() + "\n" + second.string(), false);
  const auto atts = attachments_of(db, conv, id);
  ASSERT_EQ(atts.size(), 2u);
  EXPECT_NE(atts[0].file_path, atts[1].file_path);
  // The contents differ in length, "one" and "two!", so the sizes show that neither copy overwrote
  // the other and that they follow the order in the text.
  EXPECT_EQ(atts[0].size, 3);
  EXPECT_EQ(atts[1].size, 4);
  // Both sources would become assistant-<id>-pic.png; the later one gets its number before the
  // extension, which keeps the file type readable from the name.
  EXPECT_EQ(atts[1].filename, "assistant-" + std::to_string(id) + "-pic-2.png");
}

TEST_F(ConversationsTest, DeleteRemovesOnlyUnsharedFilesInsideKelvarinFiles) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  const int64_t other = *create_conversation(db, "other");
  write_file("kelvarin_files/mine.txt", "x");
  write_file("kelvarin_files/shared.txt", "x");
  write_file("outside/keep.txt", "x");
  write_file("kelvarin_files/charted.txt", "x");
  write_file("kelvarin_files/twice.txt", "x");
  const int64_t m = *save_message(db, conv, "user", "files", false);
  const int64_t o = *save_message(db, other, "user", "files", false);
  // Another conversation's artifact names one file; this conversation names another one twice.
  ASSERT_TRUE(
      exec("INSERT INTO artifacts (id, conversation_id, kind, label, file_path) VALUES (9001, ?, 'file', "
           "'chart', 'kelvarin_files/charted.txt')",
           {other}));
  ASSERT_TRUE(save_attachment(db, m, "charted.txt", "kelvarin_files/charted.txt", "text/plain", 1));
  ASSERT_TRUE(save_attachment(db, m, "twice.txt", "kelvarin_files/twice.txt", "text/plain", 1));
  // The same file as the row above, spelled as an absolute path. Both rows belong to the
  // conversation being deleted, so neither may keep the file alive.
  ASSERT_TRUE(save_attachment(db, m, "twice.txt", fs::absolute("kelvarin_files/twice.txt").string(), "text/plain", 1));
  // The spaces around the path must not hide the file: it is expected to be gone after the delete.
  ASSERT_TRUE(save_attachment(db, m, "mine.txt", " kelvarin_files/mine.txt ", "text/plain", 1));
  ASSERT_TRUE(save_attachment(db, m, "shared.txt", "kelvarin_files/shared.txt", "text/plain", 1));
  // Here the path is absolute and in the other conversation's row it differs from the relative one
  // above, so sharing has to be judged by the file meant and not by comparing text.
  ASSERT_TRUE(
      save_attachment(db, o, "shared.txt", fs::absolute("kelvarin_files/shared.txt").string(), "text/plain", 1));
  ASSERT_TRUE(save_attachment(db, m, "keep.txt", fs::absolute("outside/keep.txt").string(), "text/plain", 1));
  // Starts with our folder's name but leads out of it through "..", to the same keep.txt that must
  // survive.
  ASSERT_TRUE(save_attachment(db, m, "escape.txt", "kelvarin_files/../outside/keep.txt", "text/plain", 1));
  // No such file was written. A file that is already missing must not make the delete fail, and
  // neither must the blank path in the next row.
  ASSERT_TRUE(save_attachment(db, m, "gone.txt", "kelvarin_files/gone.txt", "text/plain", 1));
  ASSERT_TRUE(save_attachment(db, m, "blank", "   ", "text/plain", 1));

  ASSERT_TRUE(delete_conversation(db, conv));
  EXPECT_FALSE(fs::exists("kelvarin_files/mine.txt"));
  EXPECT_FALSE(fs::exists("kelvarin_files/twice.txt"));
  EXPECT_TRUE(fs::exists("kelvarin_files/charted.txt"));
  EXPECT_TRUE(fs::exists("kelvarin_files/shared.txt"));
  EXPECT_TRUE(fs::exists("outside/keep.txt"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE conversation_id = ?", {conv}), "0");
  // Nine attachment rows went with the conversation; the one left is the other conversation's
  // claim on shared.txt.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attachments"), "1");
  // The conversation is gone: deleting it again names one that is not there.
  auto again = delete_conversation(db, conv);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(again.error().to_string(), "conversation " + std::to_string(conv) + " does not exist");
}

TEST_F(ConversationsTest, FilesStayWhenTheRowDeleteFails) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  write_file("kelvarin_files/mine.txt", "x");
  const int64_t m = *save_message(db, conv, "user", "f", false);
  ASSERT_TRUE(save_attachment(db, m, "mine.txt", "kelvarin_files/mine.txt", "text/plain", 1));
  // The trigger makes SQLite refuse the row delete. The file must still be there afterwards, since
  // a conversation that stays would otherwise point at a file that is gone.
  ASSERT_TRUE(exec("CREATE TRIGGER no_delete BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  auto r = delete_conversation(db, conv);
  ASSERT_FALSE(r);
  // 19 is SQLite's constraint error code, and "kept" is the text the trigger raised, passed
  // through to the caller.
  EXPECT_EQ(r.error().to_string(), "error returned from database: (19) kept");
  EXPECT_TRUE(fs::exists("kelvarin_files/mine.txt"));
}

}  // namespace
}  // namespace kelvarin
