// Database start-up on a real file: console lines, connection settings, default settings,
// backfill, staging failure, and the artifacts checksum reconciliation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include <sys/stat.h>

#include "backend/runtime_paths.h"
#include "backend/settings.h"
#include "db/default_settings.h"
#include "db/id_backfill.h"
#include "db/open_db.h"
#include "state/startup.h"
#include "db/migrations.h"
#include "fake_model_server/fake_model_server.h"
#include "support_lib/temp_dir.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
namespace kt = kelvarin::testing;

namespace {

// Gives each test its own working directory and a fake model server that OLLAMA_HOST points to.
// Tests open the database through start() when start-up should succeed and call init_db()
// themselves when its error matters. The relative paths in the tests, such as kelvarin.db and
// migrations, lie in that directory.
struct InitDb : ::testing::Test {
  // Members are destroyed in reverse order, so the environment goes back first, then the server
  // stops, and the directory goes last.
  kt::TempWorkDir dir;
  kt::FakeModelServer fake;
  std::unique_ptr<kt::ScopedEnv> env;
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    // Made here and not as a plain member because the address is asked for only once the server is
    // running.
    env = std::make_unique<kt::ScopedEnv>("OLLAMA_HOST", fake.url());
  }
  // A failure is recorded and an empty handle returned, so a test that goes on must not use its
  // pool.
  DbHandle start() {
    auto db = init_db();
    EXPECT_TRUE(db) << db.error().to_string();
    return db ? *db : DbHandle{};
  }
  // A NULL reads as "<null>", which keeps it apart from an empty text.
  static std::string text(const DbHandle& db, const std::string& sql, std::vector<db::Value> params = {}) {
    return db.pool->with([&](db::Connection& c) { return c.query_text(sql, params); })->value_or("<null>");
  }
  // A NULL reads as -1, a value that none of the counts, ids and settings checked here can have.
  static int64_t num(const DbHandle& db, const std::string& sql, std::vector<db::Value> params = {}) {
    return db.pool->with([&](db::Connection& c) { return c.query_i64(sql, params); })->value_or(-1);
  }
  // Lets a test stop with a clear message when the migration it depends on is not built in,
  // instead of failing later on a missing column or table.
  static bool has_migration(int64_t version) {
    for (const auto& m : db::embedded_migrations())
      if (m.version == version) return true;
    return false;
  }
};

}  // namespace

TEST_F(InitDb, FreshStartPrintsStepsInOrderAndLeavesSaneConnection) {
  kelvarin::testing::LogCapture logged;
  DbHandle db = start();
  const std::string out = logged.text();
  const char* lines[] = {
      "🚀 Connecting to SQLite at sqlite:kelvarin.db?mode=rwc...\n",
      "📜 Running database migrations (Internal Connection)...\n",
      "📂 Initializing LanceDB...\n",
      "🌱 Initializing v10 Database Environment...\n",
      "🔄 Backfilling Missing Snowflake IDs...\n",
      "🏗️  Staging tools to runtime environment...\n",
      "✨ Database initialization complete.\n",
  };
  // Each search starts where the previous line ended, so a line that is present but too early
  // counts as missing. Other output may stand between the expected lines.
  size_t pos = 0;
  for (const char* line : lines) {
    const size_t hit = out.find(line, pos);
    ASSERT_NE(hit, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    pos = hit + std::strlen(line);
  }
  // SQLite keeps synchronous and foreign_keys for each connection, while WAL mode is stored in the
  // file. The values are therefore read through the pool that start-up returned.
  EXPECT_EQ(num(db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(num(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(num(db, "SELECT COUNT(*) FROM _migrations"), static_cast<int64_t>(db::embedded_migrations().size()));
}

TEST_F(InitDb, WritesTheTwentyDefaultsAndKeepsUserValues) {
  DbHandle db = start();
  for (const auto& s : default_settings())
    EXPECT_EQ(num(db, "SELECT COUNT(*) FROM settings WHERE key = ?", {std::string(s.key)}), 1) << s.key;
  EXPECT_EQ(get_setting(db, "max_iterations"), "10");
  EXPECT_EQ(get_setting(db, "artifact_context_header").size(), 90u);
  EXPECT_EQ(get_setting(db, "computer_supervision_allowlist"), "");
  // An empty text is a user's value too. Seeding has to go by whether the row exists, not by
  // whether it is empty, or the second start would put "10" back.
  ASSERT_TRUE(set_setting(db, "max_iterations", ""));
  ASSERT_TRUE(set_setting(db, "tool_timeout_ms", "5"));
  // Lets go of the pool so that the next start opens the file anew, as a restart would.
  db.pool.reset();

  DbHandle again = start();
  EXPECT_EQ(get_setting(again, "max_iterations"), "");
  EXPECT_EQ(get_setting(again, "tool_timeout_ms"), "5");
}

// The seed model is the first one the server lists. A server with an empty list and a server that
// cannot be reached lead to two different built-in names.
TEST_F(InitDb, DeletedModelKeyComesBackWithTheSeedModel) {
  struct Case {
    std::vector<std::string> models;
    bool server_down;
    const char* expect;
  } cases[] = {
      {{"first:1", "second:2"}, false, "first:1"},
      {{}, false, "qwen2.5:7b-instruct"},
      {{}, true, "llama3:latest"},
  };
  for (const auto& c : cases) {
    fake.set_models(c.models);
    // Lives for one round of the loop, covering both starts in it, and gives the working address
    // back before the next case.
    std::unique_ptr<kt::ScopedEnv> dead;
    if (c.server_down)
      dead = std::make_unique<kt::ScopedEnv>("OLLAMA_HOST", "127.0.0.1:" + std::to_string(kt::closed_port()));
    {
      // The inner block closes the database after the delete, so the start below sees the key
      // missing from the beginning.
      DbHandle db = start();
      ASSERT_TRUE(db.pool->with(
          [](db::Connection& conn) { return conn.execute("DELETE FROM settings WHERE key = 'default_chat_model'"); }));
    }
    DbHandle db = start();
    EXPECT_EQ(get_setting(db, "default_chat_model"), c.expect);
  }
}

// The model list only seeds the two model settings: a start asks for it once when either is
// missing, and not at all over a seeded database.
TEST_F(InitDb, AsksForTheModelListOnlyToSeedAMissingModelKey) {
  // The condition goes into a DELETE: the empty one skips it, and "1" is true for every row and so
  // clears the whole table. Two missing model keys still cost one request, not two.
  struct Case {
    const char* deleted;
    size_t asked;
  } cases[] = {
      {"", 0},
      {"key = 'default_chat_model'", 1},
      {"key IN ('default_chat_model', 'title_generator_model')", 1},
      {"1", 1},
  };
  // Seeds the database first, so that the empty case below really starts with both model keys
  // present.
  start().pool.reset();
  // The server's record of requests grows over the whole test, so the loop compares the counts
  // before and after a start.
  auto tags = [&] {
    size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == "/api/tags";
    return n;
  };
  for (const auto& c : cases) {
    if (*c.deleted) {
      DbHandle db = start();
      ASSERT_TRUE(db.pool->with(
          [&](db::Connection& conn) { return conn.exec(std::string("DELETE FROM settings WHERE ") + c.deleted); }));
    }
    // Taken after the start that prepared the case, whose own requests must not be counted.
    const size_t before = tags();
    DbHandle db = start();
    EXPECT_EQ(tags() - before, c.asked) << c.deleted;
    EXPECT_EQ(num(db, "SELECT COUNT(*) FROM settings WHERE key IN ('default_chat_model', 'title_generator_model')"), 2);
  }
}

TEST_F(InitDb, StagingFailureOnlyWarns) {
  // A file where the private runtime folder should be.
  std::filesystem::create_directory("xdg");
  // Leaves access to the owner alone, as the XDG rules demand of a runtime directory, so the file
  // in the way is the only obstacle.
  std::filesystem::permissions("xdg", std::filesystem::perms::owner_all);
  std::ofstream("xdg/kelvarin_runtime") << "a file where the folder should be";
  kt::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "xdg").string());
  // A warning: it stays when the log keeps warnings alone.
  kelvarin::testing::LogCapture logged(kelvarin::log::Level::kWarn);
  auto db = init_db();
  const std::string out = logged.text();
  // Start-up has succeeded by now, so the missing completion line does not mean that it stopped
  // early.
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_NE(out.find("⚠️  Tool runtime staging failed: "), std::string::npos) << out;
  EXPECT_EQ(out.find("✨ Database initialization complete."), std::string::npos) << out;
}

TEST_F(InitDb, UnusableFileFailsWithTheConnectChain) {
  // A directory under the database's name cannot be opened as a file, which makes the connect step
  // fail.
  std::filesystem::create_directory("kelvarin.db");
  auto db = init_db();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "failed to connect to SQLite database");
  // The outer message names the step that failed, and at least one cause must lie beneath it.
  EXPECT_GE(db.error().chain().size(), 2u);
}

// Plants rows as an older database would have them: NULL ids, and an agent with the small id 7
// that five tables refer to in some way. The next start must give new ids and carry the references
// along.
TEST_F(InitDb, BackfillGivesIdsAndMovesEveryReference) {
  ASSERT_TRUE(has_migration(202603240500)) << "the supervisors' routing columns migration must be embedded";
  {
    DbHandle db = start();
    auto r = db.pool->with([](db::Connection& c) -> Result<void> {
      // Foreign keys are off only while the rows are planted. The script turns them on again at
      // its end because the setting stays with the connection, which goes back to the pool.
      if (auto e = c.exec("PRAGMA foreign_keys = OFF"); !e) return e;
      return c.exec(
          "INSERT INTO settings (id, key, value) VALUES (NULL, 'legacy_a', '1'), (NULL, 'legacy_b', '2');"
          "INSERT INTO agents (id, name) VALUES (7, 'Old agent');"
          "INSERT INTO tools (id, name) VALUES (901, 't1'), (902, 't2');"
          "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (NULL, 7, 901), (NULL, 7, 902);"
          "INSERT INTO supervisors (id, name, domain, verification_agent_id) VALUES (903, 's', 'zz', 7);"
          "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (904, 903, 7);"
          "INSERT INTO versions (id, entity_type, entity_id, version_tag, content) VALUES (905, 'agent', 7, 'v', '{}');"
          "INSERT INTO versions (id, entity_type, entity_id, version_tag, content) VALUES (906, 'tool', 7, 'v', 'x');"
          "PRAGMA foreign_keys = ON;");
    });
    ASSERT_TRUE(r) << r.error().to_string();
  }
  kelvarin::testing::LogCapture logged;
  DbHandle db = start();
  const std::string out = logged.text();
  const int64_t new_id = num(db, "SELECT id FROM agents WHERE name = 'Old agent'");
  // The planted ids have at most three digits, so this floor tells a generated id from an old one
  // without knowing its exact value.
  EXPECT_GT(new_id, 1000000000000000000LL);
  EXPECT_NE(out.find("✅ Migrated agent ID 7 -> " + std::to_string(new_id) + "\n"), std::string::npos) << out;
  // One query checks both changes to these rows: the NULL ids are filled in, and agent 7 is
  // replaced by the new id.
  EXPECT_EQ(num(db, "SELECT COUNT(*) FROM agent_tools WHERE agent_id = ? AND id > 1000000000000000000", {new_id}), 2);
  EXPECT_EQ(num(db, "SELECT COUNT(*) FROM supervisor_agents WHERE agent_id = ?", {new_id}), 1);
  // Supervisor 903 and versions 905 and 906 are found again under their own ids. In those rows
  // only the reference to the agent moves.
  EXPECT_EQ(num(db, "SELECT verification_agent_id FROM supervisors WHERE id = 903"), new_id);
  EXPECT_EQ(num(db, "SELECT entity_id FROM versions WHERE id = 905"), new_id);
  EXPECT_EQ(num(db, "SELECT entity_id FROM versions WHERE id = 906"), 7);  // a tool's version is not an agent's
  // DISTINCT makes sure that the two rows got different ids, not one shared value.
  EXPECT_EQ(num(db, "SELECT COUNT(DISTINCT id) FROM settings WHERE key LIKE 'legacy_%' AND id > 1000000000000000000"),
            2);
  // Start-up must hand out a connection that enforces references again, whatever the rekeying
  // needed.
  EXPECT_EQ(num(db, "PRAGMA foreign_keys"), 1);
}

// Goes through four starts over a wrong stored checksum: with the matching file, without the file,
// with an altered file, and without the artifacts table. Only the first may repair the checksum.
// The order matters, since the later cases reuse the checksum left wrong by the second corrupt().
TEST_F(InitDb, ArtifactsChecksumReconciliation) {
  ASSERT_TRUE(has_migration(202603271000)) << "the artifacts migration must be embedded";
  std::string embedded;
  for (const auto& m : db::embedded_migrations())
    if (m.version == 202603271000) embedded = m.sql;
  const std::string modified_chain =
      "failed while applying database migrations: migration 202603271000 was previously applied but has been modified";

  // Needs a start that succeeds, so it can run only while the stored checksum is right.
  // Forty-eight zero bytes have the length of a SHA-384 digest, so the value is wrong in content
  // but not in size.
  auto corrupt = [&] {
    DbHandle db = start();
    EXPECT_TRUE(db.pool->with([](db::Connection& c) {
      return c.execute("UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 202603271000");
    }));
  };
  // Binary mode keeps line endings as they are; a single changed byte would give another checksum.
  // Writing again replaces the previous content.
  auto write_file = [&](const std::string& content) {
    std::filesystem::create_directories("migrations");
    std::ofstream("migrations/202603271000_artifacts.sql", std::ios::binary) << content;
  };
  // Opens the file without start-up, which would itself check or rewrite the checksum that is
  // being read.
  auto stored_checksum = [&] {
    db::ConnectOptions o;
    o.path = "kelvarin.db";
    auto pool = *db::Pool::open(o);
    return pool
        ->with([](db::Connection& c) {
          return c.query_text("SELECT hex(checksum) FROM _migrations WHERE version = 202603271000");
        })
        ->value_or("");
  };

  // The file matches the embedded text: reconciled, second run succeeds.
  corrupt();
  write_file(embedded);
  kelvarin::testing::LogCapture logged;
  auto ok = init_db();
  const std::string out = logged.text();
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_NE(
      out.find(
          "⚠️  Reconciled checksum for migration 202603271000_artifacts.sql to match the current repo version.\n"),
      std::string::npos);
  ok->pool.reset();
  std::string digest_hex;
  // Two upper-case digits for each byte, the form that SQLite's hex() returns.
  for (unsigned char b : db::sha384(embedded)) digest_hex += fmt::format("{:02X}", b);
  EXPECT_EQ(stored_checksum(), digest_hex);

  // No file: the read error under the reconciliation context.
  corrupt();
  // The table exists and the checksum is wrong, so the file is needed to decide. Its absence is an
  // error of its own and is not passed over.
  std::filesystem::remove("migrations/202603271000_artifacts.sql");
  auto missing = init_db();
  ASSERT_FALSE(missing);
  ASSERT_GE(missing.error().chain().size(), 3u);
  EXPECT_EQ(missing.error().chain()[0], "failed while attempting to reconcile known migration checksums");
  EXPECT_EQ(missing.error().chain()[1], "failed to read artifacts migration for checksum reconciliation");

  // A file that is not the embedded migration is never trusted: nothing is overwritten.
  write_file(embedded + "-- local edit\n");
  // Still the zeroed value from the last corrupt(), because the failed start in between wrote
  // nothing.
  const std::string before = stored_checksum();
  auto differs = init_db();
  ASSERT_FALSE(differs);
  // The plain migration error, without the reconciliation context: a differing file is not a
  // failure of that step, which leaves the decision to the usual check.
  EXPECT_EQ(differs.error().to_string(), modified_chain);
  EXPECT_EQ(stored_checksum(), before);

  // Without the artifacts table there is nothing to reconcile.
  write_file(embedded);
  {
    // The file is right again and the checksum still wrong, so dropping the table is the one thing
    // that separates this case from the first.
    db::ConnectOptions o;
    o.path = "kelvarin.db";
    auto pool = *db::Pool::open(o);
    ASSERT_TRUE(pool->with([](db::Connection& c) { return c.exec("DROP TABLE artifacts"); }));
  }
  auto no_table = init_db();
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error().to_string(), modified_chain);
}

// Reconciliation is meant for the artifacts migration alone. A wrong checksum on another version
// must stop the start, even though the stored value is broken in the same way.
TEST_F(InitDb, ModifiedOtherMigrationIsNotReconciled) {
  {
    DbHandle db = start();
    ASSERT_TRUE(db.pool->with([](db::Connection& c) {
      return c.execute("UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 202603120000");
    }));
  }
  auto r = init_db();
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().to_string(),
      "failed while applying database migrations: migration 202603120000 was previously applied but has been modified");
}

TEST_F(InitDb, ContentStepFailureKeepsWhatWasWrittenAndUndoesTheBackfill) {
  ASSERT_TRUE(has_migration(202603240500)) << "the supervisors' routing columns migration must be embedded";
  // Each call needs a start that succeeds before it changes the data, so whatever made the
  // previous case fail has to be gone by then.
  auto setup = [&](const char* sql) {
    DbHandle db = start();
    auto r = db.pool->with([&](db::Connection& c) { return c.exec(sql); });
    ASSERT_TRUE(r) << r.error().to_string();
  };
  // A failed ASSERT here leaves only the lambda, and the test goes on after the call.
  auto expect_content_failure = [](const Result<DbHandle>& r) {
    ASSERT_FALSE(r);
    ASSERT_GE(r.error().chain().size(), 2u);
    EXPECT_EQ(r.error().message(), "failed to seed or normalize database content");
    // The trigger's own text must be in the chain, which shows that the start failed at the
    // planted spot and not somewhere else.
    EXPECT_NE(r.error().to_string().find("blocked by test"), std::string::npos) << r.error().to_string();
  };

  // An insert of the default settings fails: the keys before it stay written, the keys after it
  // are not written in this run.
  setup(
      "DELETE FROM settings WHERE key IN ('computer_supervision_mode', 'computer_session_state', "
      "'computer_session_note');"
      "CREATE TRIGGER refuse_state BEFORE INSERT ON settings WHEN NEW.key = 'computer_session_state' "
      "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END;");
  // The file as it stands, without start-up.
  auto open_file = [] {
    // A normal start would add the missing settings and hide the state that the failed one left
    // behind.
    db::ConnectOptions o;
    o.path = kDatabaseFile;
    return DbHandle{*db::Pool::open(o), std::make_shared<db::SnowflakeGenerator>()};
  };
  expect_content_failure(init_db());
  {
    DbHandle raw = open_file();
    // The refused key stands between the other two in seeding order. The key before it is kept, so
    // the defaults are not written as one unit.
    EXPECT_EQ(num(raw, "SELECT COUNT(*) FROM settings WHERE key = 'computer_supervision_mode'"), 1);
    EXPECT_EQ(
        num(raw, "SELECT COUNT(*) FROM settings WHERE key IN ('computer_session_state', 'computer_session_note')"), 0);
    // With the trigger in place, the start inside the next setup would fail on the same key.
    ASSERT_TRUE(raw.pool->with([](db::Connection& c) { return c.exec("DROP TRIGGER refuse_state"); }));
  }

  // A statement of the backfill fails: every id and reference it changed is rolled back.
  setup(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO settings (id, key, value) VALUES (NULL, 'legacy_a', '1');"
      "INSERT INTO agents (id, name) VALUES (7, 'Old agent');"
      "INSERT INTO tools (id, name) VALUES (901, 't1');"
      "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (NULL, 7, 901);"
      "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (904, 1, 7);"
      "PRAGMA foreign_keys = ON;"
      "CREATE TRIGGER refuse_rekey BEFORE UPDATE OF id ON agents "
      "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END;");
  expect_content_failure(init_db());
  DbHandle raw = open_file();
  // The changes to settings, agent_tools and supervisor_agents are not touched by the trigger
  // themselves. They must disappear because the refused change to the agent's id takes the whole
  // backfill with it.
  EXPECT_EQ(text(raw, "SELECT id FROM settings WHERE key = 'legacy_a'"), "<null>");
  EXPECT_EQ(num(raw, "SELECT COUNT(*) FROM agent_tools WHERE agent_id = 7 AND id IS NULL"), 1);
  EXPECT_EQ(num(raw, "SELECT agent_id FROM supervisor_agents WHERE id = 904"), 7);
  EXPECT_EQ(num(raw, "SELECT COUNT(*) FROM agents WHERE id = 7"), 1);
}

TEST_F(InitDb, SeedingDrawsAnIdForEveryKeyEvenWhenNothingIsInserted) {
  DbHandle db = start();
  // With the clock standing still, the sequence part of the ids cannot start over and so counts
  // the draws.
  const int64_t frozen = 1'800'000'000'000;
  // Shares the pool of the started database but has its own generator, so ids drawn during
  // start-up do not count. The low 12 bits of an id hold the sequence, which the mask 4095 cuts
  // out below.
  DbHandle counted{db.pool, std::make_shared<db::SnowflakeGenerator>(1, 1, [=] { return frozen; })};
  // Every key exists already, so nothing is inserted and "m:1" must not show up as the model, yet
  // an id is drawn for each key.
  ASSERT_TRUE(seed_default_settings(counted, [] { return std::string("m:1"); }));
  // Twenty draws in the creation millisecond took sequences 1 to 20.
  EXPECT_EQ(next_id(counted) & 4095, 21);
  EXPECT_EQ(get_setting(db, "default_chat_model"), "qwen2.5:7b-instruct");
}

// The database, its journal files and the attachments folder are the user's alone, whatever the
// umask says.
TEST_F(InitDb, FilesAreCreatedReadableByTheirOwnerOnly) {
  // This common mask takes away only write access for others, so a file created with default modes
  // would be readable by everyone. Owner-only access must therefore come from the program.
  kt::ScopedUmask mask(022);
  DbHandle db = start();
  ASSERT_TRUE(db.pool);
  // A write, so that the journal files are there to look at too.
  ASSERT_TRUE(db.pool->with([](db::Connection& c) { return c.exec("CREATE TABLE perm_probe (x)"); }));
  ASSERT_TRUE(ensure_files_dir());

  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // A match at position 0 means "starts with", so kelvarin.db-wal and kelvarin.db-shm are
    // checked along with the database. Anything else in the directory is passed over.
    if (name.rfind("kelvarin.db", 0) != 0 && name != kFilesDir) continue;
    const auto perms = entry.status().permissions();
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    // Keeps only the bits for group and others; a single one left over is a failure, while the
    // owner's bits are not judged.
    EXPECT_EQ(perms & others, std::filesystem::perms::none) << name;
    ++seen;
  }
  // Without a count, a loop that matched nothing would pass. Two is the floor because the journal
  // files are checked when found but not required.
  EXPECT_GE(seen, 2) << "the database file and kelvarin_files";
}
