// The migration run: bookkeeping rows, idempotence, and the stops for modified, missing,
// partly applied and failing migrations, on a real database file.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "db/migrations.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::db;

namespace {

// Runs small sets of migrations against a real database file and reads the outcome back with SQL.
// set() turns name and text pairs into migrations, run_migrations() applies them through the pool,
// and count() looks into _migrations, sqlite_master or the created tables. Several tests apply a
// good set first, then change a text or a stored row and run again, so what the first run recorded
// decides how the second one ends.
struct Runner : ::testing::Test {
  // Declared before pool and so destroyed after it: the fixture lets go of the database before the
  // directory goes.
  kelvarin::testing::TempWorkDir dir;
  std::shared_ptr<Pool> pool;
  void SetUp() override {
    ConnectOptions o;
    o.path = "m.db";
    pool = *Pool::open(o);
  }
  std::vector<Migration> set(std::vector<std::pair<std::string, std::string>> files) {
    return migrations_from_files(files);
  }
  // A query without a value gives -1, which no COUNT(*) can return, so it cannot pass for a real
  // count.
  int64_t count(const std::string& sql) {
    return pool->with([&](Connection& c) { return c.query_i64(sql); })->value_or(-1);
  }
};

// The CR LF line ends matter: a later case passes the same statements with LF alone and expects a
// changed checksum. The digits before the first underscore become the version, the rest the
// description: 202601010000 and "create a".
const std::vector<std::pair<std::string, std::string>> kBase = {
    {"202601010000_create_a.sql", "CREATE TABLE a (x INTEGER);\r\nINSERT INTO a VALUES (1);\r\n"},
    {"202601020000_create_b.sql", "CREATE TABLE b (y TEXT);"},
};

}  // namespace

TEST_F(Runner, AppliesAllThenNothing) {
  ASSERT_TRUE(run_migrations(*pool, set(kBase)));
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM _migrations WHERE success = 1 AND length(checksum) = 48 AND execution_time >= 0"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM a"), 1);
  auto desc =
      pool->with([](Connection& c) { return c.query_text("SELECT description FROM _migrations ORDER BY version"); });
  EXPECT_EQ(desc->value_or(""), "create a");
  // Running the first text again would already fail here, because table a exists.
  ASSERT_TRUE(run_migrations(*pool, set(kBase)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM a"), 1);  // not run twice
}

TEST_F(Runner, StopsWithTheRightError) {
  ASSERT_TRUE(run_migrations(*pool, set(kBase)));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    MigrateError::Kind kind;
    const char* text;
  } cases[] = {
      {"line end changed",
       {{"202601010000_create_a.sql", "CREATE TABLE a (x INTEGER);\nINSERT INTO a VALUES (1);\n"}, kBase[1]},
       MigrateError::Kind::kModified,
       "migration 202601010000 was previously applied but has been modified"},
      {"missing",
       {kBase[0]},
       MigrateError::Kind::kMissing,
       "migration 202601020000 was previously applied but is missing in the resolved migrations"},
  };
  // Both cases use the same database, so the second also relies on the first refused run having
  // left both rows in place.
  for (const auto& c : cases) {
    auto r = run_migrations(*pool, set(c.files));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().error.to_string(), c.text) << c.name;
  }
}

TEST_F(Runner, ModifiedMigrationStopsBeforeLaterOnes) {
  ASSERT_TRUE(run_migrations(*pool, set({kBase[0]})));
  auto r =
      run_migrations(*pool, set({{"202601010000_create_a.sql", "CREATE TABLE a (x INTEGER); -- edited"}, kBase[1]}));
  ASSERT_FALSE(r);
  // Table b was pending in this run; its absence shows that checksums are compared before anything
  // new is applied.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"), 0);
}

TEST_F(Runner, FailingMigrationLeavesNoTrace) {
  auto files = kBase;
  // The first statement works and the second fails, so table c exists for a moment and must be
  // rolled back.
  files.push_back({"202601030000_broken.sql", "CREATE TABLE c (z INTEGER);\nINSERT INTO nowhere VALUES (1);"});
  auto r = run_migrations(*pool, set(files));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MigrateError::Kind::kExecute);
  // rfind with position 0 matches at the very start only, which makes this a prefix test; the
  // database's own message follows.
  EXPECT_EQ(r.error().error.to_string().rfind("while executing migration 202601030000: ", 0), 0u)
      << r.error().error.to_string();
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'c'"), 0);
  // The two good migrations of the same run stay recorded: the rollback covers just the failing
  // one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM _migrations"), 2);
}

TEST_F(Runner, PartlyAppliedRowStopsTheRun) {
  ASSERT_TRUE(run_migrations(*pool, set({kBase[0]})));
  ASSERT_TRUE(pool->with([](Connection& c) { return c.execute("UPDATE _migrations SET success = 0"); }));
  auto r = run_migrations(*pool, set(kBase));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MigrateError::Kind::kDirty);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"), 0);
}

TEST_F(Runner, AcceptsAnOverwrittenChecksum) {
  ASSERT_TRUE(run_migrations(*pool, set(kBase)));
  // One trailing space is enough to change the checksum, while the statement stays the same.
  const std::pair<std::string, std::string> edited{"202601020000_create_b.sql", "CREATE TABLE b (y TEXT); "};
  ASSERT_FALSE(run_migrations(*pool, set({kBase[0], edited})));
  ASSERT_TRUE(pool->with([&](Connection& c) {
    return c.execute("UPDATE _migrations SET checksum = ? WHERE version = ?",
                     {Blob{sha384(edited.second)}, int64_t{202601020000}});
  }));
  EXPECT_TRUE(run_migrations(*pool, set({kBase[0], edited})));
}

// Programs started side by side on a fresh file (the window and a command line) each run the
// migrations; every one must succeed and each migration must run once.
TEST_F(Runner, ProcessesStartingTogetherEachApplyEveryMigrationOnce) {
  const auto& all = embedded_migrations();
  for (int round = 0; round < 3; ++round) {
    const std::string file = "race" + std::to_string(round) + ".db";
    constexpr int kRunners = 4;
    std::vector<std::shared_ptr<Pool>> pools;
    // A pool for each runner makes them compete for the file's locks, as separate processes would,
    // and not for one shared connection.
    for (int i = 0; i < kRunners; ++i) {
      ConnectOptions o;
      o.path = file;
      pools.push_back(*Pool::open(o));
    }
    std::latch start(kRunners);
    std::vector<std::string> errors(kRunners);
    std::vector<std::thread> runners;
    for (int i = 0; i < kRunners; ++i)
      runners.emplace_back([&, i] {
        // Holds the runners back until the fourth arrives, so that the runs overlap.
        start.arrive_and_wait();
        // Each thread writes to its own slot of errors, which needs no lock; the slots are read
        // after the joins.
        if (auto r = run_migrations(*pools[i], all); !r) errors[i] = r.error().error.to_string();
      });
    for (auto& t : runners) t.join();
    for (int i = 0; i < kRunners; ++i) EXPECT_EQ(errors[i], "") << "round " << round << ", runner " << i;
    auto rows = pools[0]->with([](Connection& c) { return c.query_i64("SELECT COUNT(*) FROM _migrations"); });
    EXPECT_EQ(rows->value_or(-1), static_cast<int64_t>(all.size()));
  }
}

TEST(Sha384, KnownDigestLength) {
  EXPECT_EQ(sha384("").size(), 48u);
  EXPECT_EQ(static_cast<unsigned char>(sha384("")[0]), 0x38);  // 38b060a751ac9638...
}
