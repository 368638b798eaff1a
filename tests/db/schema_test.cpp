// The schema that the embedded migrations build: tables, column order, indexes, bookkeeping,
// connection pragmas, the settings after start-up, and the delete behaviours the system relies on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "db/migrations.h"
#include "db/default_settings.h"
#include "db/id_backfill.h"
#include "db/open_db.h"
#include "seed_db_fixture.h"

using namespace kelvarin;
using kelvarin::testing::SeedDbTest;

namespace {

// table -> "name type" of each column, in order.
const std::map<std::string, std::vector<std::string>>& expected_columns() {
  // Built on the first call and shared by reference afterwards. The order inside each list is part
  // of the expectation, because the test compares it with the columns sorted by position. The type
  // is the declared word, so BIGINT and INTEGER count as different even though SQLite stores both
  // alike.
  static const std::map<std::string, std::vector<std::string>> all = {
      {"agents",
       {"id BIGINT", "name TEXT", "description TEXT", "instructions TEXT", "model TEXT", "domain TEXT", "version TEXT",
        "creator_id BIGINT", "created_at TIMESTAMP", "updated_at TIMESTAMP", "code TEXT"}},
      {"tools",
       {"id BIGINT", "name TEXT", "description TEXT", "code TEXT", "language TEXT", "version TEXT", "creator_id BIGINT",
        "created_at TIMESTAMP", "updated_at TIMESTAMP", "script_path TEXT", "required_intent TEXT",
        "safety_level TEXT"}},
      {"agent_tools", {"id BIGINT", "agent_id BIGINT", "tool_id BIGINT", "created_at DATETIME"}},
      {"supervisors",
       {"id BIGINT", "name TEXT", "description TEXT", "instructions TEXT", "model TEXT", "domain TEXT", "version TEXT",
        "created_at TIMESTAMP", "updated_at TIMESTAMP", "code TEXT", "bypass_synthesizer BOOLEAN",
        "fast_path_keywords TEXT", "verification_agent_id BIGINT", "routing_priority INTEGER", "hide_evidence BOOLEAN",
        "report_style TEXT", "skip_fast_path_if_artifacts BOOLEAN", "artifact_fast_path_keywords TEXT"}},
      {"supervisor_agents", {"id BIGINT", "supervisor_id BIGINT", "agent_id BIGINT", "created_at TIMESTAMP"}},
      {"planners",
       {"id INTEGER", "name TEXT", "description TEXT", "instructions TEXT", "model TEXT", "domain TEXT", "version TEXT",
        "code TEXT"}},
      {"agent_planners", {"id INTEGER", "planner_id INTEGER", "agent_id INTEGER"}},
      {"versions",
       {"id BIGINT", "entity_type TEXT", "entity_id BIGINT", "version_tag TEXT", "content TEXT", "changelog TEXT",
        "created_at TIMESTAMP"}},
      {"tool_test_cases",
       {"id INTEGER", "tool_id INTEGER", "name TEXT", "input TEXT", "expected_substring TEXT", "last_status TEXT",
        "last_output TEXT", "last_run_at TEXT", "created_at TEXT", "updated_at TEXT"}},
      {"conversations", {"id BIGINT", "title TEXT", "created_at TIMESTAMP", "updated_at TIMESTAMP"}},
      {"messages",
       {"id BIGINT", "conversation_id BIGINT", "role TEXT", "content TEXT", "created_at TIMESTAMP",
        "hide_evidence BOOLEAN"}},
      {"attachments",
       {"id BIGINT", "message_id BIGINT", "filename TEXT", "file_path TEXT", "content_type TEXT", "size BIGINT",
        "created_at DATETIME"}},
      {"artifacts",
       {"id BIGINT", "conversation_id BIGINT", "execution_run_id BIGINT", "domain TEXT", "step_text TEXT", "kind TEXT",
        "label TEXT", "content TEXT", "file_path TEXT", "content_type TEXT", "metadata_json TEXT",
        "created_at DATETIME"}},
      {"work_items",
       {"id BIGINT", "conversation_id BIGINT", "title TEXT", "brief TEXT", "status TEXT", "surface_kind TEXT",
        "assigned_domain TEXT", "prompt TEXT", "source_artifact_ids_json TEXT", "metadata_json TEXT",
        "created_at DATETIME", "updated_at DATETIME", "run_owner INTEGER"}},
      {"execution_runs",
       {"id BIGINT", "conversation_id BIGINT", "user_query TEXT", "status TEXT", "final_response TEXT",
        "error_message TEXT", "started_at DATETIME", "finished_at DATETIME", "run_owner INTEGER"}},
      {"execution_events",
       {"id BIGINT", "run_id BIGINT", "sequence INTEGER", "event_type TEXT", "status TEXT", "domain TEXT",
        "step_text TEXT", "tool_name TEXT", "model TEXT", "message TEXT", "details TEXT", "created_at DATETIME"}},
      {"workflows",
       {"id BIGINT", "name TEXT", "description TEXT", "trigger_type TEXT", "trigger_config TEXT", "status TEXT",
        "created_at DATETIME", "updated_at DATETIME"}},
      {"workflow_steps",
       {"id BIGINT", "workflow_id BIGINT", "step_order INTEGER", "name TEXT", "prompt TEXT", "enabled BOOLEAN",
        "created_at DATETIME", "updated_at DATETIME"}},
      {"workflow_runs",
       {"id BIGINT", "workflow_id BIGINT", "status TEXT", "summary TEXT", "error_message TEXT", "created_at DATETIME",
        "finished_at DATETIME", "conversation_id BIGINT", "run_owner INTEGER"}},
      {"workflow_step_runs",
       {"id BIGINT", "workflow_run_id BIGINT", "workflow_step_id BIGINT", "step_order INTEGER", "status TEXT",
        "output TEXT", "error_message TEXT", "created_at DATETIME", "execution_run_id BIGINT", "finished_at DATETIME"}},
      {"settings", {"id BIGINT", "key TEXT", "value TEXT", "updated_at DATETIME"}},
  };
  return all;
}

// Binary mode keeps CR LF as it stands, which the checksum and text comparisons need. A file that
// cannot be opened gives an empty string and no error, so a wrong path shows up as a failed
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST_F(SeedDbTest, HasTheTablesInTheirColumnOrder) {
  start();
  std::set<std::string> tables;
  for (const auto& r : rows("SELECT name FROM sqlite_master WHERE type = 'table'")) tables.insert(r[0]);
  // These two are not among the expected columns: _migrations is the runner's own bookkeeping, and
  // SQLite itself creates sqlite_sequence once a table uses AUTOINCREMENT.
  std::set<std::string> want{"_migrations", "sqlite_sequence"};
  for (const auto& [name, _] : expected_columns()) want.insert(name);
  // Set equality fails for an extra table as well as for a lost one, so a migration that adds a
  // table needs an entry in expected_columns() and a new count below.
  EXPECT_EQ(tables, want);
  EXPECT_EQ(expected_columns().size(), 21u);

  for (const auto& [table, columns] : expected_columns()) {
    std::vector<std::string> got;
    for (const auto& r : rows("SELECT name, type FROM pragma_table_info(?) ORDER BY cid", {table}))
      got.push_back(r[0] + " " + r[1]);
    EXPECT_EQ(got, columns) << table;
  }
}

TEST_F(SeedDbTest, HasExactlyTheNamedIndexes) {
  start();
  std::map<std::string, std::string> got;
  // SQLite also makes indexes of its own for UNIQUE and PRIMARY KEY constraints; those have no SQL
  // text, and the NULL test leaves them out.
  for (const auto& r : rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
    got[r[0]] = r[1];
  const std::map<std::string, std::string> want = {
      {"idx_agents_name", "agents"},
      {"idx_agents_domain", "agents"},
      {"idx_tools_name", "tools"},
      {"idx_supervisors_name", "supervisors"},
      {"idx_supervisors_domain", "supervisors"},
      {"idx_planners_name", "planners"},
      {"idx_planners_domain", "planners"},
      {"idx_supervisor_agents_ids", "supervisor_agents"},
      {"idx_agent_planners_ids", "agent_planners"},
      {"idx_workflows_name", "workflows"},
      {"idx_workflows_status", "workflows"},
      {"idx_versions_entity", "versions"},
      {"idx_tool_test_cases_tool_id", "tool_test_cases"},
      {"idx_artifacts_conversation_created_at", "artifacts"},
      {"idx_artifacts_run_created_at", "artifacts"},
      {"idx_work_items_conversation_updated_at", "work_items"},
      {"idx_execution_runs_conversation", "execution_runs"},
      {"idx_execution_events_run_sequence", "execution_events"},
      {"idx_workflow_steps_workflow_order", "workflow_steps"},
      {"idx_workflow_runs_workflow_created", "workflow_runs"},
      {"idx_workflow_step_runs_run_order", "workflow_step_runs"},
      // The polled reads: filter and order answered by an index.
      {"idx_messages_conversation_created", "messages"},
      {"idx_attachments_message", "attachments"},
      {"idx_conversations_side_list", "conversations"},
      {"idx_execution_runs_conversation_started", "execution_runs"},
      {"idx_execution_events_run_sequence_id", "execution_events"},
      {"idx_artifacts_conversation_created_id", "artifacts"},
      {"idx_artifacts_run_created_id", "artifacts"},
      {"idx_work_items_conversation_updated_id", "work_items"},
      {"idx_workflows_updated", "workflows"},
      {"idx_workflow_runs_workflow_created_id", "workflow_runs"},
      {"idx_workflow_step_runs_run_order_id", "workflow_step_runs"},
      {"idx_workflow_steps_workflow_order_id", "workflow_steps"},
      {"idx_conversations_title_updated", "conversations"},
      // A deleted conversation's files still named elsewhere; the start-up checks by status.
      {"idx_attachments_file_path", "attachments"},
      {"idx_artifacts_file_path", "artifacts"},
      {"idx_execution_runs_status", "execution_runs"},
      {"idx_workflow_runs_status", "workflow_runs"},
      {"idx_workflow_step_runs_status", "workflow_step_runs"},
      {"idx_work_items_status", "work_items"},
  };
  // Names and tables are compared here, not the indexed columns. The check after it reads the
  // columns of one index: key = 1 drops the extra entry SQLite lists for the rowid, and desc = 1
  // means descending, so updated_at and created_at run newest first within a conversation.
  EXPECT_EQ(got, want);
  // Ordered reads rely on the direction of the trailing key columns.
  EXPECT_EQ(
      rows("SELECT name, desc FROM pragma_index_xinfo('idx_work_items_conversation_updated_at') WHERE key = 1"),
      (std::vector<std::vector<std::string>>{{"conversation_id", "0"}, {"updated_at", "1"}, {"created_at", "1"}}));
}

// Reads whose cost must not grow with the rows they skip: each searches its index, with the
// range it names, instead of scanning the table.
TEST_F(SeedDbTest, LookupsThatSkipMostRowsSearchAnIndex) {
  start();
  const struct {
    const char* sql;
    // A piece of SQLite's own plan text, in which constants appear as question marks. It starts at
    // the index name, so it matches whether the plan says INDEX or COVERING INDEX before it. The
    // part in brackets proves that the index narrows the search by that column and is not just
    // walked in order.
    const char* search;  // what the plan must hold
  } cases[] = {
      {"SELECT id FROM execution_runs WHERE status = 'running'", "idx_execution_runs_status (status=?)"},
      {"SELECT id FROM workflow_runs WHERE status = 'running'", "idx_workflow_runs_status (status=?)"},
      {"SELECT workflow_run_id FROM workflow_step_runs WHERE status = 'running'",
       "idx_workflow_step_runs_status (status=?)"},
      {"SELECT run_owner FROM work_items WHERE status = 'in_progress'", "idx_work_items_status (status=?)"},
      {"SELECT 1 FROM attachments WHERE file_path = 'f'", "idx_attachments_file_path (file_path=?)"},
      {"SELECT 1 FROM artifacts WHERE file_path = 'f'", "idx_artifacts_file_path (file_path=?)"},
      {"SELECT id FROM execution_events WHERE run_id = 1 AND (sequence, created_at, id) > (2, '', 3) ORDER BY "
       "sequence, "
       "created_at, id",
       "idx_execution_events_run_sequence_id (run_id=? AND (sequence,"},
  };
  for (const auto& c : cases) {
    std::string plan;
    // The last column of EXPLAIN QUERY PLAN holds the readable detail. The steps are joined so
    // that the checks below see the whole plan, whatever number of rows it takes.
    for (const auto& r : rows(std::string("EXPLAIN QUERY PLAN ") + c.sql)) plan += r.back() + "\n";
    EXPECT_NE(plan.find(c.search), std::string::npos) << c.sql << "\n" << plan;
    // A scan step reads a table or index from end to end, so its cost would grow with the skipped
    // rows even if another step used the right index.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << c.sql << "\n" << plan;
    // SQLite reports a temporary B-tree when it has to sort the rows itself. For the
    // execution_events query this proves that the index also delivers the requested order after
    // its range on sequence, created_at and id.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.sql << "\n" << plan;
  }
}

TEST_F(SeedDbTest, RecordsEveryMigrationOnce) {
  start();
  const auto& embedded = db::embedded_migrations();
  // A fixed number, so adding a migration means changing it here and in the check on the recorded
  // rows. Both are ASSERTs because the loop below uses one index for both lists.
  ASSERT_EQ(embedded.size(), 52u);
  auto recorded = rows(
      "SELECT version, description, success, length(checksum), execution_time <> -1, checksum = ? "
      "FROM _migrations ORDER BY version",
      {db::Blob{embedded.front().checksum}});
  ASSERT_EQ(recorded.size(), 52u);
  // The rows come sorted by version and are compared by position, so this also requires the
  // embedded list to be in ascending order of version.
  for (size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i][0], std::to_string(embedded[i].version));
    EXPECT_EQ(recorded[i][1], embedded[i].description);
    EXPECT_EQ(recorded[i][2], "1");
    EXPECT_EQ(recorded[i][3], "48");
    EXPECT_EQ(recorded[i][4], "1");
  }
  // The query compares each row with the checksum of the first migration, so the answer has a
  // meaning for row 0 alone. It shows that the stored bytes are the embedded digest and not merely
  // 48 bytes long.
  EXPECT_EQ(recorded[0][5], "1");
  EXPECT_EQ(embedded.front().version, 202603120000);
  EXPECT_EQ(embedded.back().version, 202612192000);
  EXPECT_EQ(scalar("SELECT description FROM _migrations WHERE version = 202603251120"),
            "move hardcoded instructions to db");
}

TEST(MigrationTexts, KeepTheirLineEnds) {
  // Line ends are part of the checksummed text, so converting them would make databases that
  // already applied a migration refuse it as modified. The versions listed here must hold no CR LF
  // at all; in the others every line feed must follow a carriage return. A new migration written
  // with plain LF has to be added to this set.
  const std::set<int64_t> lf_only = {202603221200, 202603221400, 202603221700, 202603271100};
  for (const auto& m : db::embedded_migrations()) {
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < m.sql.size(); ++i) {
      if (m.sql[i] != '\n') continue;
      ++lf;
      // A mixed text fails in either group: "a\r\nb\n" counts lf = 2 and crlf = 1, which is
      // neither 0 nor equal to lf. The test on i keeps a line feed at the very start from reading
      // before the text.
      if (i > 0 && m.sql[i - 1] == '\r') ++crlf;
    }
    // Without a line feed both counts would be 0 and either comparison below would pass without
    // having checked anything.
    ASSERT_GT(lf, 0u) << m.version;
    if (lf_only.count(m.version))
      EXPECT_EQ(crlf, 0u) << m.version;
    else
      EXPECT_EQ(crlf, lf) << m.version;
    // A UTF-8 byte order mark is invisible in many editors but would change the checksum like any
    // other byte.
    EXPECT_FALSE(m.sql.starts_with("\xEF\xBB\xBF")) << m.version;
    EXPECT_EQ(m.sql.find("{{"), std::string::npos) << m.version << " still holds an include directive";
  }
}

// Start-up reads this one file from the working directory when it reconciles a checksum, so the
// file in the tree must be exactly the embedded text.
TEST(MigrationTexts, ArtifactsFileIsTheEmbeddedText) {
  const auto& all = db::embedded_migrations();
  auto it = std::find_if(all.begin(), all.end(), [](const db::Migration& m) { return m.version == 202603271000; });
  ASSERT_NE(it, all.end());
  // The comparison is byte for byte, so a checkout that converts line ends fails here, as it would
  // change the checksum computed from the file.
  EXPECT_EQ(read_file(std::string(KELVARIN_SOURCE_DIR) + "/migrations/202603271000_artifacts.sql"), it->sql);
}

// With the tree's artifacts file in the working directory, a database that recorded another text
// for that migration is reconciled to it and starts.
TEST_F(SeedDbTest, ArtifactsFileReconcilesAnOlderChecksum) {
  start();
  // The replacement has the length of a SHA-384 digest, so the row differs from a normal one in
  // the content of its checksum alone.
  ASSERT_TRUE(exec("UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 202603271000"));
  // Lets go of the fixture's database before start-up opens the same file again.
  db_.reset();
  // The migrations folder does not exist yet, so the changed checksum must stop the start. This
  // step proves that the file copied below is what makes the later start succeed.
  EXPECT_FALSE(init_db());
  std::filesystem::create_directory("migrations");
  std::filesystem::copy_file(std::string(KELVARIN_SOURCE_DIR) + "/migrations/202603271000_artifacts.sql",
                             "migrations/202603271000_artifacts.sql");
  start();
  // hex() on both sides turns the two blobs into comparable text. The expected value is computed
  // from the copied file, so the row must now hold that file's digest, not merely something other
  // than the value set above.
  EXPECT_EQ(scalar("SELECT hex(checksum) FROM _migrations WHERE version = 202603271000"),
            scalar("SELECT hex(?)", {db::Blob{db::sha384(read_file("migrations/202603271000_artifacts.sql"))}}));
}

TEST_F(SeedDbTest, ConnectionRunsWalWithForeignKeys) {
  start();
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
  // SQLite keeps WAL mode in the database file, but foreign key enforcement and the synchronous
  // level belong to the connection and have to be set whenever one is opened. Without enforcement
  // the cascades and refused deletes tested below would not happen. A synchronous value of 1 is
  // NORMAL.
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar("PRAGMA synchronous"), "1");
}

TEST_F(SeedDbTest, HoldsTheTwentyDefaultSettings) {
  start();
  std::map<std::string, std::string> got;
  for (const auto& r : rows("SELECT key, value FROM settings")) got[r[0]] = r[1];
  ASSERT_EQ(got.size(), 20u);
  // With the size fixed at 20 above, this loop looks up each default by key and compares its
  // stored value. A default whose value is null has no fixed text of its own; for it the test
  // expects the model name that the migrations wrote.
  for (const auto& s : default_settings()) {
    ASSERT_TRUE(got.count(s.key)) << s.key;
    // The migrations already wrote both model keys, so the fallback model list does not reach them.
    EXPECT_EQ(got[s.key], s.value ? s.value : "qwen2.5:7b-instruct") << s.key;
  }
  // The cast makes length() count bytes, while the next check counts characters. 90 against 88
  // means that the text holds characters outside ASCII, which take two extra bytes in UTF-8. A
  // wrong conversion of the encoding would shift one of the two numbers.
  EXPECT_EQ(scalar("SELECT length(CAST(value AS BLOB)) FROM settings WHERE key = 'artifact_context_header'"), "90");
  EXPECT_EQ(scalar("SELECT length(value) FROM settings WHERE key = 'artifact_context_header'"), "88");
  EXPECT_EQ(scalar("SELECT length(value) FROM settings WHERE key = 'artifact_routing_hint'"), "329");
  // Numeric settings are kept as text too, so code that reads them has to convert them.
  EXPECT_EQ(scalar("SELECT typeof(value) FROM settings WHERE key = 'max_iterations'"), "text");
  // The migrations' rows keep their seeded ids and times.
  EXPECT_EQ(rows("SELECT id, updated_at FROM settings WHERE key IN ('title_generator_model', 'model_timeout_ms') "
                 "ORDER BY key"),
            (std::vector<std::vector<std::string>>{{"1721827364583", "2026-03-22 17:30:41"},
                                                   {"7438649930744467456", "2026-03-14 13:11:34"}}));
  // SQLite fills in a missing id by itself only for an INTEGER PRIMARY KEY. With a BIGINT id a
  // forgotten value can stay NULL unnoticed, as the agents insert with a NULL id in
  // UniqueConstraints shows.
  EXPECT_EQ(scalar("SELECT count(*) FROM settings WHERE id IS NULL"), "0");
}

TEST_F(SeedDbTest, SecondStartChangesNothing) {
  start();
  // The seven columns of the first SELECT set the width, and the shorter ones are padded with NULL
  // because UNION ALL needs equal counts. The leading letter tells the tables apart and, with the
  // version or id, gives a stable order. Times are included so that a row rewritten with the same
  // content but a new updated_at still shows as a change.
  const std::string dump_sql =
      "SELECT 'm', version, description, installed_on, success, hex(checksum), execution_time FROM _migrations "
      "UNION ALL SELECT 's', id, key, value, updated_at, NULL, NULL FROM settings "
      "UNION ALL SELECT 'a', id, name, domain, updated_at, NULL, NULL FROM agents "
      "UNION ALL SELECT 't', id, name, hex(code), updated_at, NULL, NULL FROM tools "
      "UNION ALL SELECT 'u', id, name, domain, instructions, NULL, NULL FROM supervisors "
      "UNION ALL SELECT 'l', id, agent_id, tool_id, created_at, NULL, NULL FROM agent_tools "
      "ORDER BY 1, 2";
  const auto before = rows(dump_sql);
  // The first handle has to go so that start() runs the whole start-up again on the existing file.
  db_.reset();
  start();
  EXPECT_EQ(rows(dump_sql), before);
}

TEST_F(SeedDbTest, UniqueConstraints) {
  start();
  ASSERT_TRUE(exec("INSERT INTO agents (id, name) VALUES (1, 'a'), (2, 'b')"));
  ASSERT_TRUE(exec("INSERT INTO tools (id, name) VALUES (10, 't')"));
  ASSERT_TRUE(exec("INSERT INTO supervisors (id, name, domain) VALUES (20, 's', 'unit')"));
  ASSERT_TRUE(exec("INSERT INTO planners (id, name, domain) VALUES (30, 'p', 'unit')"));
  struct Case {
    const char* sql;
    bool ok;
  };
  // The cases run in order on one database and build on each other. The first agent_tools row for
  // agent 1 and tool 10 is accepted, so its repetition is refused; the link to agent 999 breaks
  // the foreign key. The two equal agent_planners rows are both accepted, and they are what later
  // blocks deleting planner 30 and agent 2. Message 71 exists by the time the attachment is
  // inserted, so its NULL id is the reason for that refusal.
  const Case cases[] = {
      {"INSERT INTO supervisors (id, name, domain) VALUES (21, 's2', 'unit')", false},
      {"INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (40, 1, 10)", true},
      {"INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (41, 1, 10)", false},
      {"INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (50, 20, 1)", true},
      {"INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (51, 20, 1)", false},
      {"INSERT INTO agent_planners (planner_id, agent_id) VALUES (30, 2)", true},
      {"INSERT INTO agent_planners (planner_id, agent_id) VALUES (30, 2)", true},
      {"INSERT INTO settings (id, key, value) VALUES (60, 'max_iterations', '3')", false},
      {"INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (42, 999, 10)", false},
      {"INSERT INTO agents (id, name) VALUES (NULL, 'null id')", true},
      {"INSERT INTO conversations (id, title) VALUES (70, 'c')", true},
      {"INSERT INTO messages (id, conversation_id, role, content) VALUES (71, 70, 'user', 'x')", true},
      {"INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) "
       "VALUES (NULL, 71, 'f', 'p', 'text/plain', 1)",
       false},
      {"DELETE FROM planners WHERE id = 30", false},
      {"DELETE FROM agents WHERE id = 2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(exec(c.sql).has_value(), c.ok) << c.sql;
  // Both equal links are still there: the table allows duplicates, and the refused deletes removed
  // nothing.
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_planners WHERE planner_id = 30"), "2");
}

TEST_F(SeedDbTest, DeletesCascadeAsDesigned) {
  start();
  // Parents come before children because foreign keys are enforced on insert. The explicit ids
  // differ across all tables, so a reference that follows the wrong column cannot match by
  // accident. Run 14 exists only to be deleted on its own, while run 4 carries the event and the
  // artifact.
  const char* setup[] = {
      "INSERT INTO conversations (id, title) VALUES (1, 'c')",
      "INSERT INTO messages (id, conversation_id, role, content) VALUES (2, 1, 'user', 'hi')",
      "INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES (3, 2, 'f', 'p', 't', "
      "1)",
      "INSERT INTO execution_runs (id, conversation_id, user_query) VALUES (4, 1, 'q')",
      "INSERT INTO execution_runs (id, conversation_id, user_query) VALUES (14, 1, 'q2')",
      "INSERT INTO execution_events (id, run_id, sequence, event_type) VALUES (5, 4, 1, 'e')",
      "INSERT INTO artifacts (id, conversation_id, execution_run_id, kind, label) VALUES (6, 1, 4, 'k', 'l')",
      "INSERT INTO work_items (id, conversation_id, title, prompt) VALUES (7, 1, 't', 'p')",
      "INSERT INTO workflows (id, name) VALUES (8, 'w')",
      "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt) VALUES (9, 8, 1, 's', 'p')",
      "INSERT INTO workflow_runs (id, workflow_id, conversation_id) VALUES (10, 8, 1)",
      "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, execution_run_id) "
      "VALUES (11, 10, 9, 1, 14)",
      "INSERT INTO tools (id, name) VALUES (12, 'tool')",
      "INSERT INTO tool_test_cases (tool_id, name) VALUES (12, 'case')",
      "INSERT INTO versions (id, entity_type, entity_id, version_tag, content) VALUES (13, 'tool', 12, 'v', 'x')",
  };
  for (const char* sql : setup) ASSERT_TRUE(exec(sql)) << sql;

  // The step run keeps the number 14 although that run is gone, so execution_run_id may point to
  // nothing and readers have to expect that.
  ASSERT_TRUE(exec("DELETE FROM execution_runs WHERE id = 14"));
  EXPECT_EQ(scalar("SELECT execution_run_id FROM workflow_step_runs WHERE id = 11"), "14");

  ASSERT_TRUE(exec("DELETE FROM conversations WHERE id = 1"));
  // A sum of counts is 0 only if each table is empty. The attachment has no link to the
  // conversation itself; it goes because its message goes, a cascade over two levels.
  EXPECT_EQ(scalar("SELECT (SELECT count(*) FROM messages) + (SELECT count(*) FROM attachments) + "
                   "(SELECT count(*) FROM artifacts) + (SELECT count(*) FROM work_items)"),
            "0");
  // scalar() gives a database NULL as the text "NULL". The execution run outlives its conversation
  // with the link cleared, whereas the workflow run checked next keeps the old id 1.
  EXPECT_EQ(scalar("SELECT conversation_id FROM execution_runs WHERE id = 4"), "NULL");
  EXPECT_EQ(scalar("SELECT conversation_id FROM workflow_runs WHERE id = 10"), "1");

  // The conversation and its artifact were removed by the previous step and are put back under the
  // same ids. With conversation 1 present again, the artifact's removal below can come only from
  // deleting run 4.
  ASSERT_TRUE(exec("INSERT INTO conversations (id, title) VALUES (1, 'c')"));
  ASSERT_TRUE(
      exec("INSERT INTO artifacts (id, conversation_id, execution_run_id, kind, label) VALUES (6, 1, 4, 'k', 'l')"));
  ASSERT_TRUE(exec("DELETE FROM execution_runs WHERE id = 4"));
  // Event 5 was still there until now because run 4 survived the deleted conversation; it goes
  // with the run itself.
  EXPECT_EQ(scalar("SELECT (SELECT count(*) FROM execution_events) + (SELECT count(*) FROM artifacts)"), "0");

  ASSERT_TRUE(exec("DELETE FROM tools WHERE id = 12"));
  EXPECT_EQ(scalar("SELECT count(*) FROM tool_test_cases"), "0");
  // Saved versions name their owner by entity_type and entity_id, and deleting the tool does not
  // touch them, so its history stays readable.
  EXPECT_EQ(scalar("SELECT count(*) FROM versions WHERE entity_id = 12"), "1");

  // A deleted step leaves the results past runs recorded for it.
  ASSERT_TRUE(exec("DELETE FROM workflow_steps WHERE id = 9"));
  // Joining both columns checks them in one value. Had the delete cleared workflow_step_id, the
  // whole expression would be NULL, because || with a NULL operand gives NULL.
  EXPECT_EQ(scalar("SELECT workflow_step_id || '|' || step_order FROM workflow_step_runs WHERE id = 11"), "9|1");

  // Step 9 is already gone, so step run 11 can disappear only by way of workflow run 10, which the
  // workflow takes with it.
  ASSERT_TRUE(exec("DELETE FROM workflows WHERE id = 8"));
  EXPECT_EQ(scalar("SELECT (SELECT count(*) FROM workflow_steps) + (SELECT count(*) FROM workflow_runs) + "
                   "(SELECT count(*) FROM workflow_step_runs)"),
            "0");
}
