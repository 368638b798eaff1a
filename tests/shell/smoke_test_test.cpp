// `kelvarin smoke`: the built program stores a user message and a real chart reply, and a missing
// or broken charting tool ends the shell with its error and a failing exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/conversations.h"
#include "db/sqlite.h"
#include "state/startup.h"
#include "platform/process_runner.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
namespace kt = kelvarin::testing;
namespace fs = std::filesystem;

namespace {

// Runs the built program as a child in a temporary directory and judges its smoke command from
// outside, by exit status, printed text and stored rows. `run_smoke` starts the child, and `open`
// reaches the same database from the test process. One test reads the rows after a run; the other
// changes the charting tool's row before each run, so its steps depend on their order.
struct Smoke : ::testing::Test {
  kt::TempWorkDir dir;
  std::string dead_model_server = "127.0.0.1:" + std::to_string(kt::closed_port());

  Result<ProcessResult> run_smoke() {
    fs::create_directories(dir.path() / "xdg");
    // The XDG rules want the runtime directory closed to everyone but its owner (mode 0700), and
    // `create_directories` alone leaves the mode to the umask.
    fs::permissions(dir.path() / "xdg", fs::perms::owner_all);
    // The command goes in upper case, so each run also needs the word matched without regard to
    // case.
    return run_process({.argv = {KELVARIN_PATH, "SMOKE"},
                        .cwd = dir.path().string(),
                        .env = {{"OLLAMA_HOST", dead_model_server}, {"XDG_RUNTIME_DIR", (dir.path() / "xdg").string()}},
                        .timeout = std::chrono::seconds(120)});
  }
  DbHandle open() {
    kt::ScopedEnv env("OLLAMA_HOST", dead_model_server);
    auto db = init_db();
    EXPECT_TRUE(db) << db.error().to_string();
    return *db;
  }
};

}  // namespace

TEST_F(Smoke, StoresTheQuestionAndTheChart) {
  auto r = run_smoke();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->exit_code, 0) << r->stdout_text << r->stderr_text;
  EXPECT_NE(r->stdout_text.find("🧪 Running deterministic smoke test...\n"), std::string::npos);
  EXPECT_NE(r->stdout_text.find("✅ Smoke test stored a user message and chart response in conversation "),
            std::string::npos);

  DbHandle db = open();
  auto conversations = list_conversations(db);
  ASSERT_TRUE(conversations);
  const Conversation* smoke = nullptr;
  for (const auto& c : *conversations)
    if (c.title == "Smoke Test") smoke = &c;
  ASSERT_NE(smoke, nullptr);
  auto messages = load_conversation_messages(db, smoke->id);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0].role, "user");
  EXPECT_EQ((*messages)[0].content, "Create a simple smoke test chart.");
  EXPECT_EQ((*messages)[1].role, "assistant");
  // `rfind` from position 0 can match only at the very start, so this is a prefix test: 0 on a
  // match, npos otherwise.
  EXPECT_EQ((*messages)[1].content.rfind("---CHART_SVG---", 0), 0u) << (*messages)[1].content.substr(0, 200);
  EXPECT_NE((*messages)[1].content.find("Smoke Test"), std::string::npos);
}

TEST_F(Smoke, FailuresEndTheShellWithTheirError) {
  {
    DbHandle db = open();
    ASSERT_TRUE(db.pool->with(
        [](db::Connection& c) { return c.execute("UPDATE tools SET language = 'cobol' WHERE name = 'charting'"); }));
  }
  auto broken = run_smoke();
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->exit_code, 1);
  EXPECT_NE(broken->stderr_text.find("Error: Unsupported tool language: cobol"), std::string::npos)
      << broken->stderr_text;
  {
    // The row still says 'cobol' here; deleting it moves the failure from an unsupported language
    // to a missing tool. The expected error also needs startup to leave the deleted tool out.
    DbHandle db = open();
    ASSERT_TRUE(
        db.pool->with([](db::Connection& c) { return c.execute("DELETE FROM tools WHERE name = 'charting'"); }));
  }
  auto missing = run_smoke();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->exit_code, 1);
  EXPECT_NE(missing->stderr_text.find("Error: charting tool not found in database"), std::string::npos)
      << missing->stderr_text;
}
