// The workboard's operations through the API: work items made and set by the board, and "Run
// Now" as a job that stores the request with its context block and records on the work item the
// run that request made, also when another run of the conversation goes on at the same time.
#include <gtest/gtest.h>

#include <optional>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "db/sqlite.h"
#include "records/work_item_metadata.h"
#include "server/api_test_fixture.h"
#include "support_lib/occurrences.h"

namespace kelvarin::server {
namespace {

// Fixture for work item tests. They share one conversation, drive the items through API calls with
// a job pool of their own, and compare what the job reports with the rows read straight from the
// database. The model's replies come from rules in model_, so a test adds the rule before it
// starts the run that needs it.
class WorkboardApiTest : public testing::ApiTest {
 protected:
  // The assertion leaves SetUp when the base set-up fails, so the conversation is not created on a
  // database that never came up.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ApiTest::SetUp());
    conv_ = *create_conversation(db(), "c");
  }
  // Writes the item straight to the database, past the API's own argument checks. The sources are
  // the raw JSON text of the id list, so a test can store a list with spaces or with an id that
  // names nothing.
  int64_t add_item(const std::string& prompt, std::optional<std::string> sources = std::nullopt) {
    return *create_work_item(db(), conv_, "Task", std::nullopt, "queued", "summary", std::nullopt, prompt, sources,
                             std::nullopt);
  }
  // The outer dereference takes the query's result and the inner one the row, so the id must
  // belong to an existing item.
  WorkItem item(int64_t id) { return **get_work_item(db(), id); }
  // Returns the answer to the start of the job, not its outcome: it carries the job id, which
  // wait() needs to get the final state.
  Json run(JobPool& jobs, int64_t id) {
    auto [status, body] = call(jobs, "run_work_item", Json{{"work_item_id", std::to_string(id)}});
    EXPECT_EQ(status, 200) << body.dump();
    return body;
  }
  // Blocks until the job has ended. The expected state is that of the job, which can be completed
  // even when the run inside it failed.
  JobStatus wait(JobPool& jobs, const Json& started, JobState expected = JobState::kCompleted) {
    auto done = jobs.wait(started["job_id"]);
    EXPECT_TRUE(done);
    EXPECT_EQ(done->state, expected) << done->error;
    return *done;
  }

  int64_t conv_ = 0;
};

TEST_F(WorkboardApiTest, CreatesQueuedItemsAndSetsBoardStatuses) {
  JobPool jobs(1);
  // A real artifact, since its id is used twice: as a source of the new item and in the
  // get_artifact call at the end.
  const int64_t artifact = *save_artifact(db(), conv_, std::nullopt, std::nullopt, std::nullopt, "image", "Shot",
                                          std::nullopt, std::string("a.png"), std::nullopt, std::nullopt);
  auto [status, made] = call(jobs, "create_work_item",
                             Json{{"conversation_id", std::to_string(conv_)},
                                  {"title", "Handoff: Shot"},
                                  {"brief", "Package it."},
                                  {"surface_kind", "handoff"},
                                  {"assigned_domain", nullptr},
                                  {"prompt", "Turn it over."},
                                  {"source_artifact_ids", Json::array({std::to_string(artifact), "12"})}});
  ASSERT_EQ(status, 200) << made.dump();
  const int64_t id = std::stoll(made["id"].get<std::string>());
  const WorkItem row = item(id);
  EXPECT_EQ(row.status, "queued");
  EXPECT_EQ(row.surface_kind, "handoff");
  // Ids arrive as JSON strings and are stored as bare numbers without spaces: for artifact 7,
  // ["7","12"] becomes [7,12].
  EXPECT_EQ(row.source_artifact_ids_json, "[" + std::to_string(artifact) + ",12]");
  EXPECT_FALSE(row.assigned_domain);
  EXPECT_FALSE(row.metadata_json);
  EXPECT_EQ(made["title"], "Handoff: Shot");

  struct Case {
    const char* status;
    int http;
  };
  // The accepted words come first and end on "queued", so the item holds a known status while the
  // refused ones are tried. "Done" shows that letter case counts.
  const Case cases[] = {{"in_progress", 200}, {"done", 200}, {"blocked", 200}, {"queued", 200},
                        {"completed", 400},   {"Done", 400}, {"", 400}};
  for (const Case& c : cases) {
    auto [code, body] =
        call(jobs, "set_work_item_status", Json{{"work_item_id", std::to_string(id)}, {"status", c.status}});
    EXPECT_EQ(code, c.http) << c.status << " " << body.dump();
    // For an accepted word both the answer and the stored row must show it, as either could be
    // right without the other.
    if (c.http == 200) {
      EXPECT_EQ(body["status"], c.status);
      EXPECT_EQ(item(id).status, c.status);
    }
  }
  // Still the last accepted word, so none of the three refused calls wrote its status.
  EXPECT_EQ(item(id).status, "queued");

  // A gone row is a 404 that says so.
  auto [gone_code, gone] = call(jobs, "get_work_item", Json{{"work_item_id", "424242"}});
  EXPECT_EQ(gone_code, 404);
  EXPECT_EQ(gone["error"]["message"], "work item 424242 does not exist");
  auto [art_code, art] = call(jobs, "get_artifact", Json{{"artifact_id", std::to_string(artifact)}});
  EXPECT_EQ(art_code, 200);
  EXPECT_EQ(art["label"], "Shot");
}

TEST_F(WorkboardApiTest, RunStoresTheRequestWithContextAndRecordsItsRun) {
  model_.add_rule(Json{{"path", "/api/chat"}, {"content", "All checked."}});
  const int64_t artifact = *save_artifact(db(), conv_, std::nullopt, std::string("web"), std::nullopt, "note", "Notes",
                                          std::string("n"), std::nullopt, std::nullopt, std::nullopt);
  // The blanks around the prompt must be gone from the stored message, and 999 is a source that
  // does not exist.
  const int64_t id = add_item("  check the notes  ", "[" + std::to_string(artifact) + ", 999]");
  JobPool jobs(1);
  const Json started = run(jobs, id);

  // Read before the job is waited for: the request must already be stored when the start call
  // answers with its id. The size is only a lower bound because the worker may have added the
  // reply by now.
  auto messages = load_conversation_messages(db(), conv_);
  ASSERT_GE(messages->size(), 1u);
  const std::string& stored = (*messages)[0].content;
  EXPECT_EQ(std::to_string((*messages)[0].id), started["user_message_id"]);
  // rfind with position 0 yields 0 only when the text begins with the pattern. The trimmed prompt
  // must therefore come first, then a blank line and the artifact block.
  EXPECT_EQ(stored.rfind("check the notes\n\nARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":" + std::to_string(artifact), 0),
            0u)
      << stored;
  EXPECT_NE(stored.find("\n\nWORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":" + std::to_string(id)), std::string::npos);
  // The missing artifact (999) is left out: one reference, to the one that exists.
  EXPECT_EQ(testing::occurrences(stored, "[[ARTIFACT_REF:"), 1u) << stored;

  const JobStatus done = wait(jobs, started);
  const WorkItem row = item(id);
  auto runs = list_execution_runs(db(), conv_, 10);
  ASSERT_EQ(runs->size(), 1u);
  const ExecutionRun& r = (*runs)[0];
  EXPECT_EQ(r.status, "completed");
  // The two tables use different words for the same outcome: the run is "completed" while the work
  // item is "done", and the job's result repeats the item's word.
  EXPECT_EQ(row.status, "done");
  EXPECT_EQ(done.result["status"], "done");
  EXPECT_EQ(done.result["run_id"], std::to_string(r.id));
  EXPECT_EQ(done.result["reason"], "");
  ASSERT_TRUE(row.metadata_json);
  // The excerpt is the run's final response (the reply with the run's own notes), whole here.
  ASSERT_TRUE(r.final_response);
  EXPECT_EQ(r.final_response->rfind("All checked.", 0), 0u);
  // Compared as text, so key order and the absence of spaces count too. The pattern ends at the
  // opening quote of last_executed_at, because the time differs from run to run, and dump()
  // escapes the excerpt as the stored JSON does.
  EXPECT_EQ(row.metadata_json->rfind("{\"latest_run_id\":" + std::to_string(r.id) +
                                         ",\"latest_run_status\":\"completed\",\"latest_artifact_ids\":[],"
                                         "\"latest_response_excerpt\":" +
                                         Json(*r.final_response).dump() + ",\"last_executed_at\":\"",
                                     0),
            0u)
      << *row.metadata_json;
  EXPECT_EQ(load_conversation_messages(db(), conv_)->back().content.rfind("All checked.", 0), 0u);
}

TEST_F(WorkboardApiTest, FailedRunOrNoRunRowLeavesItBlockedAndSaysWhy) {
  JobPool jobs(1);
  // The model answers with an error: the run fails, and the item keeps the metadata naming it.
  model_.add_rule(Json{{"path", "/api/chat"}, {"status", 500}});
  const int64_t failing = add_item("explode");
  // The default expected state applies here: a run that the model fails is an outcome the job
  // reports in its result, so the job itself still completes.
  const JobStatus failed = wait(jobs, run(jobs, failing));
  const WorkItem failed_row = item(failing);
  EXPECT_EQ(failed_row.status, "blocked");
  ASSERT_TRUE(failed_row.metadata_json);
  EXPECT_NE(failed_row.metadata_json->find("\"latest_run_status\":\"failed\""), std::string::npos);
  const std::string reason = failed.result["reason"];
  EXPECT_EQ(reason.rfind("run " + failed.result["run_id"].get<std::string>() + " ended with status \"failed\"", 0), 0u)
      << reason;

  // No run row can be written: the job fails with the storage error, the item is blocked with
  // its metadata cleared.
  ASSERT_TRUE(db().pool->with([](db::Connection& c) {
    // The trigger aborts an insert into execution_runs, so the failure comes from storage. Its
    // text, "no runs", must turn up in the job's error below.
    return c.exec("CREATE TRIGGER no_runs BEFORE INSERT ON execution_runs BEGIN SELECT RAISE(ABORT, 'no runs'); END");
  }));
  // The item starts with metadata that names run 1. Without it, the check that the metadata is
  // cleared would pass even if nothing were cleared.
  const int64_t rowless = *create_work_item(db(), conv_, "T", std::nullopt, "queued", "summary", std::nullopt, "go",
                                            std::nullopt, std::string(R"({"latest_run_id":1})"));
  const JobStatus none = wait(jobs, run(jobs, rowless), JobState::kFailed);
  EXPECT_EQ(item(rowless).status, "blocked");
  EXPECT_FALSE(item(rowless).metadata_json);
  // The error must hold both the step that failed and the cause given by the database.
  EXPECT_NE(none.error.find("the run could not be stored"), std::string::npos) << none.error;
  EXPECT_NE(none.error.find("no runs"), std::string::npos) << none.error;
}

TEST_F(WorkboardApiTest, TwoRunsStartedTogetherEachRecordTheirOwnRun) {
  // The first request is answered slowly, so the second run starts (and is newer) before the
  // first one ends: each item must still name the run its own request made.
  model_.add_rule(
      Json{{"path", "/api/chat"}, {"contains", "first task"}, {"delay_ms", 800}, {"content", "first answer"}});
  model_.add_rule(Json{{"path", "/api/chat"}, {"contains", "second task"}, {"content", "second answer"}});
  const int64_t first = add_item("first task");
  const int64_t second = add_item("second task");
  // Two workers are needed: with one, the second job would wait for the first and the runs would
  // never overlap.
  JobPool jobs(2);
  const Json a = run(jobs, first);
  const Json b = run(jobs, second);
  const JobStatus done_a = wait(jobs, a);
  const JobStatus done_b = wait(jobs, b);

  auto runs = list_execution_runs(db(), conv_, 10);
  ASSERT_EQ(runs->size(), 2u);
  for (const auto& [id, done, query] :
       {std::tuple{first, done_a, "first task"}, std::tuple{second, done_b, "second task"}}) {
    SCOPED_TRACE(query);
    std::optional<ExecutionRun> own;
    // The run is picked by its query text, not by its place in the list or by the id the job
    // reported, so the expected id is independent of what is being tested.
    for (const ExecutionRun& r : *runs)
      if (r.user_query.find(query) != std::string::npos) own = r;
    ASSERT_TRUE(own);
    EXPECT_EQ(done.result["run_id"], std::to_string(own->id));
    const WorkItem row = item(id);
    EXPECT_EQ(row.status, "done");
    ASSERT_TRUE(row.metadata_json);
    // The comma after the id closes the number; without it, run 12 would also match metadata that
    // names run 123.
    EXPECT_EQ(row.metadata_json->rfind("{\"latest_run_id\":" + std::to_string(own->id) + ",", 0), 0u)
        << *row.metadata_json;
  }
}

TEST_F(WorkboardApiTest, SecondClickWhileRunningGetsTheRunningJob) {
  // The delay keeps the first job active while the second call is made.
  model_.add_rule(Json{{"path", "/api/chat"}, {"delay_ms", 600}, {"content", "slow"}});
  const int64_t id = add_item("slow task");
  // A spare worker, so that a second job, if one were made, could run and leave a second run row.
  JobPool jobs(2);
  const Json a = run(jobs, id);
  const Json b = run(jobs, id);
  EXPECT_EQ(b["job_id"], a["job_id"]);
  EXPECT_EQ(b["already_running"], true);
  wait(jobs, a);
  // One user message, one run.
  EXPECT_EQ(list_execution_runs(db(), conv_, 10)->size(), 1u);
  // Two messages are the user's request and the reply; a second accepted click would have added
  // more.
  EXPECT_EQ(load_conversation_messages(db(), conv_)->size(), 2u);
}

// While a new run goes, the item keeps what the last one left, marked running: a page opened
// meanwhile (a reload) still shows the item's latest run.
TEST_F(WorkboardApiTest, ARunUnderWayKeepsTheLastRunBesideItsMarker) {
  // Only the later run is slowed, which leaves time to read its metadata while it is under way.
  model_.add_rule(Json{{"path", "/api/chat"}, {"contains", "second"}, {"delay_ms", 600}, {"content", "later"}});
  model_.add_rule(Json{{"path", "/api/chat"}, {"content", "first answer"}});
  const int64_t id = add_item("first");
  JobPool jobs(2);
  wait(jobs, run(jobs, id));
  // Kept as the state to compare with, since the next run rewrites the metadata on the same row.
  const auto last = read_work_item_runtime_metadata(*item(id).metadata_json);
  ASSERT_TRUE(last && last->latest_run_id);

  // The prompt is changed in place so that the same item, already done, runs again and now matches
  // the delayed rule.
  ASSERT_TRUE(db().pool->with(
      [&](db::Connection& c) { return c.execute("UPDATE work_items SET prompt = 'second' WHERE id = ?", {id}); }));
  const Json started = run(jobs, id);
  // Read right after the start call with no waiting, so the running marker has to be written
  // before that call answers.
  const auto underway = read_work_item_runtime_metadata(*item(id).metadata_json);
  ASSERT_TRUE(underway);
  EXPECT_EQ(underway->latest_run_status, "running");
  EXPECT_EQ(underway->latest_run_id, last->latest_run_id);
  EXPECT_EQ(underway->latest_response_excerpt, last->latest_response_excerpt);
  wait(jobs, started);
  const auto ended = read_work_item_runtime_metadata(*item(id).metadata_json);
  ASSERT_TRUE(ended && ended->latest_run_id);
  // Only at the end does the item move to the new run's id; until then it named the previous one.
  EXPECT_NE(*ended->latest_run_id, *last->latest_run_id);
  EXPECT_EQ(ended->latest_run_status, "completed");
}

}  // namespace
}  // namespace kelvarin::server
