// The smoke test: what it stores and prints, over a recording store and over a real database,
// with the real chart renderer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "db/init_db.h"
#include "engine/shell/smoke_test.h"
#include "engine/shell/smoke_test_store.h"
#include "support/text.h"

using namespace kelvarin;
namespace fs = std::filesystem;

namespace {

// Runs run_smoke_test first against an in-memory store that keeps what it is given, then twice
// against a database file in a temporary directory. The recording store lets the tests check exact
// ids, roles, texts and console output, and lets them inject failures at chosen points. The
// database run goes through an EngineHandle instead and checks the result by counting rows with
// SQL. Both ways expect the same sequence: a conversation, the user's question, the tool lookup,
// then the assistant's chart message.
struct StoredMessage {
  int64_t conversation;
  std::string role, content;
  bool hide_evidence;
};

class RecordingStore : public SmokeTestStore {
 public:
  // The failure is returned before the title is recorded, so a refused call leaves no trace. On
  // success the title is pushed first and then counted, which makes the first id 1001 and the
  // second 1002.
  Result<int64_t> create_conversation(const std::string& title) const override {
    if (fail_create) return fail("database is locked");
    titles.push_back(title);
    return 1000 + static_cast<int64_t>(titles.size());
  }
  // Message ids count up from 1 in call order. The conversation id is recorded as given and not
  // checked against the created ones, so the tests compare it themselves.
  Result<int64_t> save_message(int64_t conversation, const std::string& role, const std::string& content,
                               bool hide_evidence) const override {
    messages.push_back({conversation, role, content, hide_evidence});
    return static_cast<int64_t>(messages.size());
  }
  Result<std::vector<Tool>> list_tools() const override { return tools; }

  std::vector<Tool> tools;
  bool fail_create = false;
  // The interface's methods are const, so the recording vectors have to be mutable for the
  // overrides to append to them.
  mutable std::vector<std::string> titles;
  mutable std::vector<StoredMessage> messages;
};

Tool tool_named(std::string name, std::string language = "native") {
  Tool t;
  t.name = std::move(name);
  t.language = std::move(language);
  return t;
}

}  // namespace

TEST(SmokeTest, StoresTheQuestionAndTheChart) {
  RecordingStore store;
  // The two names differ only in case. The run has to pass over "Charting" and take "charting",
  // which also shows that the language "rust" is accepted.
  store.tools = {tool_named("Charting"), tool_named("charting", "rust")};
  ::testing::internal::CaptureStdout();
  // The output is collected before the first assertion, because a fatal assertion would otherwise
  // leave the test with stdout still captured.
  auto done = run_smoke_test(store);
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(store.titles, (std::vector<std::string>{"Smoke Test"}));
  ASSERT_EQ(store.messages.size(), 2u);
  // The id handed out by create_conversation, 1000 plus one title, has to reach save_message
  // unchanged.
  EXPECT_EQ(store.messages[0].conversation, 1001);
  EXPECT_EQ(store.messages[0].role, "user");
  EXPECT_EQ(store.messages[0].content, "Create a simple smoke test chart.");
  EXPECT_EQ(store.messages[1].role, "assistant");
  // The marker line comes first and the SVG starts directly on the next line. The labels below are
  // searched for as text element endings, so they must be drawn in the chart and not merely
  // present in an attribute.
  EXPECT_TRUE(text::starts_with(store.messages[1].content, "---CHART_SVG---\n<svg"));
  for (const char* label : {">runtime</text>", ">db</text>", ">tool</text>", ">Smoke Test</text>"})
    EXPECT_TRUE(text::contains(store.messages[1].content, label)) << label;
  EXPECT_FALSE(store.messages[0].hide_evidence || store.messages[1].hide_evidence);
  // The whole output is compared, so the order of the three lines, the key order of the JSON and
  // the compact numbers are all fixed by this test.
  EXPECT_EQ(console,
            "🧪 Running deterministic smoke test...\n"
            "📊 CHARTING INPUT: {\"chart_type\":\"bar\",\"title\":\"Smoke Test\",\"labels\":[\"runtime\",\"db\",\"tool\"],"
            "\"data\":[1,1,1]}\n"
            "✅ Smoke test stored a user message and chart response in conversation 1001.\n");
}

TEST(SmokeTest, Failures) {
  RecordingStore no_tool;
  // Only the capitalised name is offered, so the lookup fails: tool names are matched with their
  // case.
  no_tool.tools = {tool_named("Charting")};
  ::testing::internal::CaptureStdout();
  auto done = run_smoke_test(no_tool);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), "charting tool not found in database");
  EXPECT_EQ(no_tool.messages.size(), 1u);  // the question was stored first

  RecordingStore wrong_language;
  // Here the name matches and the language does not, which gives a different error from a missing
  // tool.
  wrong_language.tools = {tool_named("charting", "cobol")};
  done = run_smoke_test(wrong_language);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), "Unsupported tool language: cobol");

  RecordingStore locked;
  // With no conversation id there is nothing to attach a message to, so the run must end with the
  // store's own error and save nothing.
  locked.fail_create = true;
  done = run_smoke_test(locked);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), "database is locked");
  EXPECT_TRUE(locked.messages.empty());
}

TEST(SmokeTest, OverARealDatabase) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("kelvarin-smoke-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Files named by a relative path now land in the temporary directory, so this must come before
  // the database is opened.
  fs::current_path(dir);
  ::setenv("OLLAMA_HOST", "http://127.0.0.1:1", 1);
  // The migrated database when start-up can build it; else the same file opened plainly.
  auto db = init_db();
  if (!db) {
    db::ConnectOptions connect;
    connect.path = kDatabaseFile;
    auto pool = db::Pool::open(connect);
    ASSERT_TRUE(pool) << pool.error().to_string();
    db = DbHandle{*pool, std::make_shared<db::SnowflakeGenerator>()};
  }
  {
    // The braces end the life of conn before the smoke test asks the same pool for its own
    // connections.
    auto conn = db->pool->acquire();
    ASSERT_TRUE(conn);
    // The tables the smoke test touches, for as long as the schema migration does not bring them.
    ASSERT_TRUE((*conn)->exec(
        "CREATE TABLE IF NOT EXISTS conversations (id BIGINT PRIMARY KEY, title TEXT NOT NULL,"
        " created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "CREATE TABLE IF NOT EXISTS messages (id BIGINT PRIMARY KEY, conversation_id BIGINT NOT NULL, role TEXT NOT NULL,"
        " content TEXT NOT NULL, hide_evidence BOOLEAN NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "CREATE TABLE IF NOT EXISTS tools (id BIGINT PRIMARY KEY, name TEXT NOT NULL, description TEXT, code BLOB,"
        " language TEXT, script_path TEXT, required_intent TEXT, safety_level TEXT DEFAULT 'standard', version TEXT);"));
    auto have = (*conn)->query_i64("SELECT COUNT(*) FROM tools WHERE name = 'charting'");
    ASSERT_TRUE(have);
    // The tool row is added only when none exists, because start-up may already have brought one.
    if (have->value_or(0) == 0) {
      ASSERT_TRUE((*conn)->execute("INSERT INTO tools (id, name, description, language) VALUES (?, ?, ?, ?)",
                                   {next_id(*db), std::string("charting"), std::string("Charts"), std::string("native")}));
    }
  }
  EngineHandle engine{llm::ModelClient(), *db};
  ::testing::internal::CaptureStdout();
  // Two runs on one database show that a repeat is not refused and does not replace the earlier
  // rows: each count below must be 2.
  ASSERT_TRUE(run_smoke_test(engine));
  ASSERT_TRUE(run_smoke_test(engine));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(text::contains(console, "✅ Smoke test stored a user message and chart response in conversation "));

  {
    auto conn = db->pool->acquire();
    ASSERT_TRUE(conn);
    EXPECT_EQ(*(*conn)->query_i64("SELECT COUNT(*) FROM conversations WHERE title = 'Smoke Test'"), 2);
    EXPECT_EQ(*(*conn)->query_i64(
                  "SELECT COUNT(*) FROM messages WHERE role = 'assistant' AND content LIKE '---CHART_SVG---%'"),
              2);
    EXPECT_EQ(*(*conn)->query_i64("SELECT COUNT(*) FROM messages WHERE role = 'user' AND hide_evidence = 0"), 2);
  }
  // Both handles to the database are dropped and the working directory is moved away before the
  // directory is deleted, so the test no longer uses what it removes.
  db = {};
  engine.db = {};
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
}
