// The reads the pages poll must not grow with the database: each one reaches its rows through an
// index (no full scan of a table) and gets them in order from it (no sort), checked through
// SQLite's own counters of every statement the read runs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "backend/workflows.h"
#include "db/fresh_db_fixture.h"
#include "db/sqlite.h"
#include "support_lib/polled_data.h"
#include "backend/latest_run.h"

namespace kelvarin {

using testing::latest_execution_run;
namespace {

struct StatementCost {
  std::string sql;
  int full_scan_steps = 0;
  int sorts = 0;
};

int on_statement_end(unsigned, void* context, void* statement, void*) {
  auto* costs = static_cast<std::vector<StatementCost>*>(context);
  auto* stmt = static_cast<sqlite3_stmt*>(statement);
  costs->push_back({sqlite3_sql(stmt), sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1),
                    sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 1)});
  return 0;
}

// Every row a cursor gives, as the answer written from it reads them.
template <typename Cursor>
auto drain(Result<Cursor> cursor) -> Result<std::vector<typename decltype(cursor->next())::value_type::value_type>> {
  std::vector<typename decltype(cursor->next())::value_type::value_type> rows;
  if (!cursor) return fail(cursor.error());
  for (;;) {
    auto row = cursor->next();
    if (!row) return fail(row.error());
    if (!*row) return rows;
    rows.push_back(std::move(**row));
  }
}

class PolledReads : public testing::FreshDbTest {
 protected:
  std::vector<StatementCost> costs_of(const std::function<bool()>& read) {
    std::vector<StatementCost> costs;
    auto& pool = *db_->pool;
    EXPECT_TRUE(pool.with([&](db::Connection& c) -> Result<void> {
      sqlite3_trace_v2(c.raw(), SQLITE_TRACE_PROFILE, on_statement_end, &costs);
      return {};
    }));
    EXPECT_TRUE(read());
    EXPECT_TRUE(pool.with([&](db::Connection& c) -> Result<void> {
      sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
      return {};
    }));
    return costs;
  }
};

TEST_F(PolledReads, UseAnIndexForFilterAndOrder) {
  auto& db = start();
  testing::PolledDataShape shape;
  shape.conversations = 20;
  shape.messages_per_conversation = 20;
  shape.runs_per_conversation = 4;
  shape.events_per_run = 5;
  shape.attachment_every_nth_message = 3;
  shape.workflows = 6;
  shape.steps_per_workflow = 3;
  shape.runs_per_workflow = 4;
  auto ids = testing::fill_polled_data(db, shape);
  ASSERT_TRUE(ids) << ids.error().to_string();

  struct Case {
    const char* read;
    // A read that lists a whole table (every conversation, every workflow) scans by its nature;
    // it must still come out of the index in order.
    bool whole_table;
    std::function<bool()> run;
    size_t rows;
  };
  size_t got = 0;
  auto count = [&](const auto& r) {
    got = r ? r->size() : 0;
    return static_cast<bool>(r);
  };
  const std::vector<Case> cases = {
      {"load_conversation_messages", false, [&] { return count(load_conversation_messages(db, ids->conversation)); },
       20},
      {"load_conversation_messages, a message at a time", false,
       [&] { return count(drain(MessageCursor::open(db, ids->conversation))); }, 20},
      {"list_execution_runs", false, [&] { return count(list_execution_runs(db, ids->conversation, 10)); }, 4},
      {"list_execution_runs, the newest one", false,
       [&] {
         auto r = latest_execution_run(db, ids->conversation);
         got = r && *r ? 1 : 0;
         return static_cast<bool>(r);
       },
       1},
      {"list_execution_events", false, [&] { return count(list_execution_events(db, ids->run)); }, 5},
      {"list_execution_events, an event at a time", false,
       [&] { return count(drain(open_execution_events(db, ids->run))); }, 5},
      {"list_artifacts", false, [&] { return count(list_artifacts(db, ids->conversation, 12)); }, 4},
      {"list_run_artifacts", false, [&] { return count(list_run_artifacts(db, ids->run)); }, 1},
      {"list_work_items", false, [&] { return count(list_work_items(db, ids->conversation, 20)); }, 5},
      {"list_workflow_steps", false, [&] { return count(list_workflow_steps(db, ids->workflow)); }, 3},
      {"list_workflow_runs", false, [&] { return count(list_workflow_runs(db, ids->workflow, 10)); }, 4},
      {"list_workflow_step_runs", false, [&] { return count(list_workflow_step_runs(db, ids->workflow_run)); }, 3},
      {"list_workflow_execution_runs", false,
       [&] { return count(list_workflow_execution_runs(db, ids->workflow_run, 10)); }, 4},
      {"latest_conversation_titled", false,
       [&] {
         auto r = latest_conversation_titled(db, "no such title");
         got = r && *r ? 1 : 0;
         return static_cast<bool>(r);
       },
       0},
      {"list_conversations", true, [&] { return count(list_conversations(db)); }, 20},
      {"list_workflows", true, [&] { return count(list_workflows(db)); }, 6},
  };
  for (const auto& c : cases) {
    const auto costs = costs_of(c.run);
    EXPECT_EQ(got, c.rows) << c.read;
    ASSERT_FALSE(costs.empty()) << c.read;
    for (const auto& s : costs) {
      if (!c.whole_table) {
        EXPECT_EQ(s.full_scan_steps, 0) << c.read << " scans a table: " << s.sql;
      }
      // The attachments of a conversation come from many messages; ordering that handful (or
      // each message's few, read beside the messages) is cheap, and no index can give the order
      // across the join.
      const bool across_join = s.sql.find(" JOIN ") != std::string::npos;
      if (!across_join) {
        EXPECT_EQ(s.sorts, 0) << c.read << " sorts: " << s.sql;
      }
    }
  }
}

// The side list reads every conversation: its rows come out of the index alone, without a
// lookup into the table for each one.
TEST_F(PolledReads, SideListReadsTheIndexAlone) {
  auto& db = start();
  const auto costs = costs_of([&] { return static_cast<bool>(list_conversations(db)); });
  ASSERT_EQ(costs.size(), 1u);
  std::string plan;
  ASSERT_TRUE(db.pool->with([&](db::Connection& c) {
    return c.query("EXPLAIN QUERY PLAN " + costs[0].sql, {}, [&](const db::Row& row) {
      plan += row.text_or("detail") + "\n";
      return true;
    });
  }));
  EXPECT_NE(plan.find("USING COVERING INDEX idx_conversations_side_list"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

}  // namespace
}  // namespace kelvarin
