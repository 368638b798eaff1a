// A database written by earlier builds: the data migrations before the cleanup act on the rows
// such a database holds, the cleanup removes them (conversations stay), and the seed arrives.
#include <gtest/gtest.h>

#include "db/migrations.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::db;

namespace {

// Replays an upgrade of a database in old.db: the test migrates to a chosen version, inserts rows
// with plain SQL, migrates further and compares what queries return as text. migrate_to, exec and
// text share one pool, so a later step sees what an earlier one wrote. The order of steps carries
// the meaning, because a data migration can act just on rows that were inserted before it ran.
// Version numbers therefore mark the points at which rows go in or are checked.
struct OlderDatabase : ::testing::Test {
  kelvarin::testing::TempWorkDir dir;
  std::shared_ptr<Pool> pool;
  void SetUp() override {
    ConnectOptions o;
    o.path = "old.db";
    pool = *Pool::open(o);
  }
  //! Applies the embedded migrations up to and including a version.
  void migrate_to(int64_t last) {
    // The list starts at the first version again on a later call, so run_migrations also receives
    // the versions it applied before and has to leave those alone.
    std::vector<Migration> upto;
    for (const auto& m : embedded_migrations())
      if (m.version <= last) upto.push_back(m);
    auto r = run_migrations(*pool, upto);
    ASSERT_TRUE(r) << r.error().error.to_string();
  }
  void exec(const std::string& sql) {
    auto r = pool->with([&](Connection& c) { return c.execute(sql); });
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  std::string text(const std::string& sql) {
    auto r = pool->with([&](Connection& c) { return c.query_text(sql); });
    return r && *r ? **r : "<none>";
  }
};

}  // namespace

TEST_F(OlderDatabase, EarlyDataMigrationsActOnItsRowsAndTheCleanupMakesWayForTheSeed) {
  migrate_to(202603130100);
  exec("INSERT INTO agents (id, name, domain) VALUES (100, 'My Desktop', 'desktop'), (101, 'My Web', 'web')");
  exec(
      "INSERT INTO tools (id, name, code) VALUES (5, 'calibrate', 'print(1)'), (6, 'browser_automation', 'x'), "
      "(7, 'charting', 'native'), (8, 'stealth_search', 's')");

  // Stops short of the cleanup, while the inserted rows can still be inspected.
  migrate_to(202603221700);
  // Renamed domain, script paths by tool name, links by agent domain, the charting guard.
  EXPECT_EQ(text("SELECT domain FROM agents WHERE id = 101"), "web_supervisor");
  // charting (id 7) is missing here because its script_path is NULL: joining NULL with || gives
  // NULL, and group_concat skips it.
  EXPECT_EQ(text("SELECT group_concat(name || '=' || script_path, ' ') FROM (SELECT * FROM tools ORDER BY id)"),
            "calibrate=agents-scripts/desktop/calibrate.py browser_automation=agents-scripts/web/browser_automation.py "
            "stealth_search=agents-scripts/stealth/stealth_search.py");
  // quote() turns a NULL id into the word NULL; without it the whole joined entry would be NULL
  // and vanish from the list. Tool 6 is linked twice, to agent 101 and to an agent this test did
  // not insert.
  EXPECT_EQ(text("SELECT group_concat(agent_id || ':' || tool_id || ':' || quote(id), ' ') "
                 "FROM (SELECT * FROM agent_tools ORDER BY agent_id, tool_id)"),
            "100:5:NULL 101:6:NULL 7438474706661019648:8:NULL 7438474706661019649:6:NULL");
  EXPECT_EQ(text("SELECT required_intent FROM tools WHERE name = 'charting'"),
            "chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped");
  // The planner agents that the preamble migration added moved into their own table.
  EXPECT_EQ(text("SELECT group_concat(domain, ',') FROM (SELECT domain FROM planners ORDER BY id)"),
            "web_planner,office_planner,desktop_planner,quaverly_planner");
  EXPECT_EQ(text("SELECT count(*) FROM agents WHERE name LIKE '%Planner%'"), "0");
  EXPECT_EQ(text("SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM settings ORDER BY key)"),
            "default_chat_model=qwen2.5:7b-instruct max_iterations=10 model_timeout_ms=90000 "
            "title_generator_model=qwen2.5:7b-instruct tool_timeout_ms=45000");
  exec("INSERT INTO conversations (id, title) VALUES (1, 'kept')");
  exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (2, 1, 'user', 'gone')");
  exec("INSERT INTO workflows (id, name) VALUES (3, 'gone')");

  // INT64_MAX lets every embedded version through the filter.
  migrate_to(INT64_MAX);
  EXPECT_EQ(text("SELECT group_concat(title) FROM conversations"), "kept");
  // Counts cannot be negative, so a sum of 0 means both tables are empty.
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM messages) + (SELECT count(*) FROM workflows)"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM agents WHERE id IN (100, 101)"), "0");
  // The numbers are agents, tools, links with an id, planners, supervisors and settings. Links
  // made by the earlier migrations had NULL ids, so the filter keeps them out of the 26.
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM agents) || ' ' || (SELECT count(*) FROM tools) || ' ' || "
                 "(SELECT count(*) FROM agent_tools WHERE id IS NOT NULL) || ' ' || (SELECT count(*) FROM planners) "
                 "|| ' ' || (SELECT count(*) FROM supervisors) || ' ' || (SELECT count(*) FROM settings)"),
            "12 21 26 5 7 7");
  EXPECT_EQ(text("SELECT count(*) FROM tools WHERE id IN (5, 6, 7, 8)"), "0");
}
