// Execution runs and trace events: writing, ordering (ties by id), limits, cascades.
#include <gtest/gtest.h>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "db/fresh_db_fixture.h"
#include "backend/latest_run.h"

namespace kelvarin {

using testing::latest_execution_run;
namespace {

using ExecutionTest = testing::FreshDbTest;

int64_t make_conversation(testing::FreshDbTest& t, DbHandle& db) {
  auto id = create_conversation(db, "c");
  EXPECT_TRUE(id);
  return *id;
}

TEST_F(ExecutionTest, StartListAndFinish) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  auto run = start_execution_run(db, conv, "hello");
  ASSERT_TRUE(run) << run.error().to_string();

  auto latest = latest_execution_run(db, conv);
  // Two layers: the outer check says the query worked, the inner one that there is a run. Both are
  // needed before reading the fields.
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, *run);
  EXPECT_EQ((*latest)->status, "running");
  EXPECT_FALSE((*latest)->final_response);
  EXPECT_FALSE((*latest)->finished_at);
  auto runs = list_execution_runs(db, conv, 10);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);

  // The reply and the error are separate optional values; an empty one is stored as null, so a
  // completed run reads back without an error message.
  ASSERT_TRUE(finish_execution_run(db, *run, "completed", "the reply", std::nullopt));
  latest = latest_execution_run(db, conv);
  EXPECT_EQ((*latest)->status, "completed");
  EXPECT_EQ((*latest)->final_response, "the reply");
  EXPECT_FALSE((*latest)->error_message);
  EXPECT_TRUE((*latest)->finished_at);

  // A later finish replaces what the first wrote.
  ASSERT_TRUE(finish_execution_run(db, *run, "failed", std::nullopt, "boom"));
  latest = latest_execution_run(db, conv);
  // The second finish passed no reply, and that clears the stored one. A caller that finishes a
  // run twice must pass again whatever it wants kept.
  EXPECT_FALSE((*latest)->final_response);
  EXPECT_EQ((*latest)->error_message, "boom");
  // A run id that matches nothing is no error.
  EXPECT_TRUE(finish_execution_run(db, 12345, "completed", std::nullopt, std::nullopt));
  // A conversation without runs gives a successful result holding nothing, so the outer
  // dereference is fine and the inner value is empty.
  EXPECT_FALSE(*latest_execution_run(db, conv + 1));
}

TEST_F(ExecutionTest, EventsOrderedBySequenceThenTimeThenId) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  const int64_t run = *start_execution_run(db, conv, "q");
  // Logged as 3, 1, 2, so neither the ids nor the order of writing could yield m1, m2, m3; the
  // sequence number has to come first in the sort.
  for (int64_t seq : {3, 1, 2}) {
    ASSERT_TRUE(log_execution_event(db, run, seq, "step", "running", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, "m" + std::to_string(seq), std::nullopt));
  }
  // Two events with the same number in the same second: the one written first stays first.
  ASSERT_TRUE(log_execution_event(db, run, 4, "a", "completed", "web", "s", "t", "m", "first", "{}"));
  ASSERT_TRUE(log_execution_event(db, run, 4, "b", "completed", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  "second", std::nullopt));
  auto events = list_execution_events(db, run);
  ASSERT_TRUE(events) << events.error().to_string();
  std::vector<std::string> messages;
  for (const auto& e : *events) messages.push_back(*e.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"m1", "m2", "m3", "first", "second"}));
  // Index 3 is "first", logged with all its optional fields, and index 4 is "second", logged
  // without them: given values come back as written and omitted ones stay empty.
  EXPECT_EQ((*events)[3].domain, "web");
  EXPECT_EQ((*events)[3].details, "{}");
  EXPECT_FALSE((*events)[4].tool_name);
}

// A poll names the last event it has and gets exactly the events ordered after it, ties in one
// second and one sequence number included; an event of another run or none at all gives nothing.
TEST_F(ExecutionTest, EventsAfterAnEventAreExactlyTheNewerOnes) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  const int64_t run = *start_execution_run(db, conv, "q");
  const int64_t other = *start_execution_run(db, conv, "r");
  for (const auto& [seq, message] : std::vector<std::pair<int64_t, std::string>>{
           {1, "m1"}, {2, "m2a"}, {2, "m2b"}, {3, "m3"}, {3, "m3b"}, {4, "m4"}})
    ASSERT_TRUE(log_execution_event(db, run, seq, "step", "running", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, message, std::nullopt));
  // Has a higher id than the six events of run, so it would turn up in the polls below if newer
  // events were picked by id alone.
  ASSERT_TRUE(log_execution_event(db, other, 1, "step", "running", std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, "elsewhere", std::nullopt));
  // With one time for all events, the order rests on the sequence number and then the id.
  ASSERT_TRUE(exec("UPDATE execution_events SET created_at = '2026-03-14 13:11:34'"));
  const auto all = *list_execution_events(db, run);
  ASSERT_EQ(all.size(), 6u);
  // Returns the message texts of what a poll after the given event would read. A failed query is
  // recorded as a test failure, so it can't pass as an empty poll.
  auto messages_after = [&](std::optional<int64_t> after) {
    std::vector<std::string> out;
    auto events = list_execution_events(db, run, after);
    EXPECT_TRUE(events) << events.error().to_string();
    if (events)
      for (const auto& e : *events) out.push_back(*e.message);
    return out;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(messages_after(all[0].id), (Texts{"m2a", "m2b", "m3", "m3b", "m4"}));
  // The last event seen is m2a. m2b shares its number and its second and is still returned,
  // because its id is higher; comparing the number alone would lose it.
  EXPECT_EQ(messages_after(all[1].id), (Texts{"m2b", "m3", "m3b", "m4"}));
  EXPECT_EQ(messages_after(all[3].id), (Texts{"m3b", "m4"}));
  EXPECT_EQ(messages_after(all[5].id), Texts{});
  // The id is a real one but belongs to the other run. The poll gives nothing, rather than falling
  // back to the full list.
  EXPECT_EQ(messages_after(list_execution_events(db, other)->front().id), Texts{});
  EXPECT_EQ(messages_after(987654321), Texts{});
  // A new event after the last one seen is all the next poll reads.
  ASSERT_TRUE(log_execution_event(db, run, 5, "step", "completed", std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, "m5", std::nullopt));
  // The poll continues from m4, the last of the six, and the five events before it are not sent
  // again.
  EXPECT_EQ(messages_after(all[5].id), Texts{"m5"});
}

TEST_F(ExecutionTest, EventForMissingRunIsRefused) {
  auto& db = start();
  auto r = log_execution_event(db, 999, 1, "t", "running", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  // The first part is SQLite's own message with its constraint code 19; the words in parentheses
  // explain it to a reader who doesn't know foreign keys.
  EXPECT_EQ(r.error().to_string(),
            "error returned from database: (19) FOREIGN KEY constraint failed (a record it refers to does not exist)");
}

TEST_F(ExecutionTest, LatestRunIsTheLastStartedEvenWithinOneSecond) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  int64_t last = 0;
  // After the loop last holds the id of the run for "q4", the fifth one started.
  for (int i = 0; i < 5; ++i) last = *start_execution_run(db, conv, "q" + std::to_string(i));
  // Same second for all five: force it, so the test does not depend on the clock.
  ASSERT_TRUE(exec("UPDATE execution_runs SET started_at = '2026-03-14 13:11:34'"));
  EXPECT_EQ((*latest_execution_run(db, conv))->id, last);
  auto runs = list_execution_runs(db, conv, 10);
  ASSERT_EQ(runs->size(), 5u);
  // Runs are listed newest first, and within one second the higher id counts as newer, which
  // agrees with latest_execution_run.
  EXPECT_EQ(runs->front().user_query, "q4");
  EXPECT_EQ(runs->back().user_query, "q0");
}

TEST_F(ExecutionTest, LimitsAreRaisedToOne) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(start_execution_run(db, conv, "q"));
  struct Case {
    int64_t limit;
    size_t expected;
  };
  // With 12 runs stored, 0 and -3 must both act as 1. Handed to SQLite unchanged, a LIMIT of 0
  // would return nothing and a negative one would return all 12. A limit above the number stored,
  // such as 100, gives the 12 there are.
  for (const Case& c : std::vector<Case>{{0, 1}, {-3, 1}, {1, 1}, {10, 10}, {100, 12}}) {
    EXPECT_EQ(list_execution_runs(db, conv, c.limit)->size(), c.expected) << c.limit;
  }
}

TEST_F(ExecutionTest, DeletedConversationKeepsItsRunsUnlisted) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  const int64_t run = *start_execution_run(db, conv, "q");
  ASSERT_TRUE(log_execution_event(db, run, 1, "t", "running", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt));
  ASSERT_TRUE(delete_conversation(db, conv));
  // The run's row outlives the conversation with its reference set to null, which scalar shows as
  // the text "NULL".
  EXPECT_EQ(scalar("SELECT conversation_id FROM execution_runs WHERE id = ?", {run}), "NULL");
  // The events hang on the run and not on the conversation, so they can still be read by run id.
  EXPECT_EQ(list_execution_events(db, run)->size(), 1u);
  EXPECT_TRUE(list_execution_runs(db, conv, 10)->empty());
}

TEST_F(ExecutionTest, WorkflowRunListsTheRunsOfItsConversation) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  // Eleven runs against a limit of 10, so the limit has one to cut: the list starts at q10 and q0
  // falls off.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(start_execution_run(db, conv, "q" + std::to_string(i)));
  ASSERT_TRUE(exec("INSERT INTO workflows (id, name) VALUES (1, 'w')"));
  // Workflow run 10 is tied to the conversation and 11 to none, so 11 must list nothing instead of
  // failing or matching runs that have no conversation.
  ASSERT_TRUE(
      exec("INSERT INTO workflow_runs (id, workflow_id, conversation_id) VALUES (10, 1, ?), (11, 1, NULL)", {conv}));
  auto runs = list_workflow_execution_runs(db, 10, 10);
  ASSERT_TRUE(runs) << runs.error().to_string();
  ASSERT_EQ(runs->size(), 10u);
  EXPECT_EQ(runs->front().user_query, "q10");
  EXPECT_TRUE(list_workflow_execution_runs(db, 11, 10)->empty());
  // The limit is raised to one here as well, so 0 gives a single run.
  EXPECT_EQ(list_workflow_execution_runs(db, 10, 0)->size(), 1u);
}

TEST_F(ExecutionTest, UndecodableRowFailsTheWholeListing) {
  auto& db = start();
  const int64_t conv = make_conversation(*this, db);
  ASSERT_TRUE(start_execution_run(db, conv, "good"));
  // The early start time places this row behind the good one in the listing, so the error arises
  // after a row that decodes well.
  ASSERT_TRUE(
      exec("INSERT INTO execution_runs (id, conversation_id, user_query, started_at) VALUES (NULL, ?, 'bad', "
           "'2000-01-01 00:00:00')",
           {conv}));
  auto runs = list_execution_runs(db, conv, 10);
  // The good row is not handed back on its own: one bad row turns the listing into an error that
  // names the column.
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().to_string(), "error decoding column \"id\": unexpected null; the row has no id");
}

}  // namespace
}  // namespace kelvarin
