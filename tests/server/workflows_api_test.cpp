// The workflow run job: the answer names the run before any step has run, cancel_job stops it
// inside the engine call, a job cancelled before it ran still ends its run "failed", and deleting
// the workflow stops its run before the rows go.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "backend/interrupted_runs.h"
#include "backend/workflow_runs.h"
#include "backend/workflows.h"
#include "db/sqlite.h"
#include "engine/workflows/workflow_runner.h"
#include "server/api_test_fixture.h"

namespace kelvarin::server {
namespace {

// Fixture for runs of a workflow as a job. The held chat request keeps a run inside its first
// step, which gives the tests a fixed point at which to cancel the job or delete the workflow.
// They then check the job's state in the pool against the run's row in the database.
class WorkflowsApiTest : public testing::ApiTest {
 protected:
  // Every chat request waits inside the engine until the test ends.
  void before_start() override { model_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}}); }

  // Makes a workflow with one enabled step at order 1: the step is added first and then given its
  // name and prompt. It only returns the id, and the test must store it in workflow_id_ before it
  // calls run_column().
  int64_t workflow() {
    const DbHandle& db = *startup_->state()->db;
    const int64_t id = *create_workflow(db, "Nightly", "d", std::nullopt);
    const int64_t step = *add_workflow_step(db, id);
    EXPECT_TRUE(update_workflow_step(db, step, id, 1, "S1", "summarise the day", true));
    return id;
  }
  // Looks for the run among up to 100 of the workflow in workflow_id_. Any column name other than
  // "status" gives the error text. "NULL" marks a run without an error and "<no run>" a missing
  // row, so a failed comparison tells the two apart.
  std::string run_column(const std::string& run_id, const char* column) {
    auto runs = list_workflow_runs(*startup_->state()->db, workflow_id_, 100);
    for (const auto& r : *runs) {
      if (std::to_string(r.id) != run_id) continue;
      if (std::string(column) == "status") return r.status;
      return r.error_message.value_or("NULL");
    }
    return "<no run>";
  }
  // Looks at the requests the model has received so far. A held request counts, as it has arrived
  // though it has no answer yet.
  bool saw_chat_request() {
    for (const auto& r : model_.requests())
      if (r.path == "/api/chat") return true;
    return false;
  }

  int64_t workflow_id_ = 0;
};

TEST_F(WorkflowsApiTest, AnswersTheRunAtStartAndCancelStopsIt) {
  JobPool jobs(1);
  workflow_id_ = workflow();

  auto [status, body] = call(jobs, "run_workflow", Json{{"workflow_id", std::to_string(workflow_id_)}});
  ASSERT_EQ(status, 200) << body.dump();
  const std::string job_id = body["job_id"];
  const std::string run_id = body["run_id"];
  // The row exists and is marked running as soon as the call answers, so a client can look the run
  // up at once.
  EXPECT_EQ(run_column(run_id, "status"), "running");
  auto job = jobs.status(job_id);
  ASSERT_TRUE(job);
  // The job carries the same run id in its info, so the run can also be found from the job alone.
  EXPECT_EQ(job->info["run_id"], run_id);

  // Wait until the step is inside the engine (its model call is held), then cancel.
  for (int i = 0; i < 1000 && !saw_chat_request(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 1000 tries of 10 ms, about ten seconds. This tells a timeout
  // from a request that came, and keeps the cancel from hitting a run that has not reached the
  // engine.
  ASSERT_TRUE(saw_chat_request());
  auto [cancel_status, cancel] = call(jobs, "cancel_job", Json{{"job_id", job_id}});
  EXPECT_EQ(cancel_status, 200);
  EXPECT_EQ(cancel["cancelled"], true);
  auto done = jobs.wait(job_id);
  ASSERT_TRUE(done);
  // The job and the row use different words: the job is cancelled, while the run ends as "failed"
  // with the text that says it was stopped.
  EXPECT_EQ(done->state, JobState::kCancelled);
  EXPECT_EQ(run_column(run_id, "status"), "failed");
  EXPECT_EQ(run_column(run_id, "error"), kWorkflowStoppedText);
  // The user stopped it, not the program: its step's engine run must not say otherwise.
  auto engine_error = db().pool->with([](db::Connection& c) {
    // Status and error are joined so that one text value carries both, such as "failed|some text".
    // COALESCE is needed because joining with NULL gives NULL in SQL and would lose the status as
    // well.
    return c.query_text("SELECT status || '|' || COALESCE(error_message, '') FROM execution_runs");
  });
  ASSERT_TRUE(engine_error && *engine_error);
  EXPECT_EQ(engine_error->value().rfind("failed|", 0), 0u) << **engine_error;
  EXPECT_EQ(engine_error->value().find(kInterruptedRunError), std::string::npos) << **engine_error;

  // Unknown workflow: an error, and no job.
  auto [missing_status, missing] = call(jobs, "run_workflow", Json{{"workflow_id", "4242"}});
  EXPECT_EQ(missing_status, 404);
  // The job cancelled above has ended and is no longer active, so an entry here could only come
  // from the refused call.
  EXPECT_TRUE(jobs.list_active("run_workflow").empty());
}

// A workflow deleted while its run is in its first step: the run is stopped before the row goes,
// so it never reaches the second step nor reports "completed" for a workflow that is gone.
TEST_F(WorkflowsApiTest, DeletingAWorkflowStopsItsRunFirst) {
  JobPool jobs(1);
  workflow_id_ = workflow();
  const DbHandle& db = *startup_->state()->db;
  // A second enabled step with wording of its own, so that a search of the chat requests shows
  // whether the run ever got that far.
  const int64_t second = *add_workflow_step(db, workflow_id_);
  ASSERT_TRUE(update_workflow_step(db, second, workflow_id_, 2, "S2", "file the second report", true));

  auto [status, body] = call(jobs, "run_workflow", Json{{"workflow_id", std::to_string(workflow_id_)}});
  ASSERT_EQ(status, 200) << body.dump();
  const std::string job_id = body["job_id"];
  // Once the request has arrived the run is held in its first step, so the delete below meets a
  // run that is truly under way.
  ASSERT_TRUE(model_.wait_for_request("/api/chat", std::chrono::seconds(60)));

  auto [deleted_status, deleted] = call(jobs, "delete_workflow", Json{{"workflow_id", std::to_string(workflow_id_)}});
  EXPECT_EQ(deleted_status, 200) << deleted.dump();
  // The answer came once the run had stopped, not merely been asked to.
  auto job = jobs.status(job_id);
  ASSERT_TRUE(job);
  // Read with status() and not with wait(): waiting here would hide a delete that answers before
  // the job has stopped.
  EXPECT_EQ(job->state, JobState::kCancelled) << job->error;
  for (const Json& chat : model_.chat_requests())
    EXPECT_EQ(chat.dump().find("file the second report"), std::string::npos);
  // The run rows must go with the workflow, including the one the stopped job was still using.
  EXPECT_TRUE(list_workflow_runs(db, workflow_id_, 10)->empty());
  EXPECT_TRUE(list_workflows(db)->empty());
}

TEST_F(WorkflowsApiTest, AJobCancelledBeforeItRanEndsItsRun) {
  // A single worker matters here: with a second one, the workflow job would start at once instead
  // of waiting in the queue.
  JobPool jobs(1);
  workflow_id_ = workflow();
  // The one worker is busy, so the workflow job waits in the queue.
  std::promise<void> release;
  // share() turns the move-only future into one that can be copied, so the lambda that captures it
  // can be copied too. The job blocks until the promise is set and ignores its stop token.
  auto busy = jobs.start("busy", [gate = release.get_future().share()](std::stop_token) -> Result<Json> {
    gate.wait();
    return Json::object();
  });
  auto [status, body] = call(jobs, "run_workflow", Json{{"workflow_id", std::to_string(workflow_id_)}});
  ASSERT_EQ(status, 200);
  const std::string job_id = body["job_id"];
  // The cancel has to come before the release. In the other order the worker could take up the
  // workflow job first, and this would test a running job again.
  ASSERT_TRUE(jobs.cancel(job_id));
  release.set_value();
  auto done = jobs.wait(job_id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kCancelled);
  // The job never reached the worker, yet its run row was made when the call answered. It must be
  // closed all the same, or it would stay "running" for good.
  EXPECT_EQ(run_column(body["run_id"], "status"), "failed");
  EXPECT_EQ(run_column(body["run_id"], "error"), kWorkflowStoppedText);
  // No request reached the model, which confirms that the step was not started.
  EXPECT_FALSE(saw_chat_request());
  jobs.wait(busy);
}

}  // namespace
}  // namespace kelvarin::server

namespace kelvarin::server {
namespace {

// Fixture for operations that only read and write workflow records. They need no job pool, so the
// calls use the form of call() without one.
class WorkflowRecordsApiTest : public testing::ApiTest {
 protected:
  // For calls that must succeed. A wrong status is reported with the operation's name and the test
  // goes on with the body it got.
  Json ok(const char* op, const Json& args) {
    auto [status, body] = call(op, args);
    EXPECT_EQ(status, 200) << op << " " << body.dump();
    return body;
  }
};

TEST_F(WorkflowRecordsApiTest, EditsWorkflowsAndSteps) {
  // An empty object is a valid request here; the name, description, trigger and status checked
  // below are the defaults.
  const std::string wf = ok("create_workflow", Json::object())["workflow_id"];
  Json listed = ok("list_workflows", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "New Workflow");
  EXPECT_EQ(listed[0]["description"], "New workflow");
  EXPECT_EQ(listed[0]["trigger_type"], "manual");
  EXPECT_EQ(listed[0]["status"], "draft");

  // A null description clears the stored one, and the trigger config comes back as the text that
  // was sent.
  ok("update_workflow", Json{{"workflow_id", wf},
                             {"name", "Nightly"},
                             {"description", nullptr},
                             {"trigger_type", "scheduled"},
                             {"trigger_config", "kept"},
                             {"status", "paused"}});
  listed = ok("list_workflows", Json::object());
  EXPECT_EQ(listed[0]["name"], "Nightly");
  EXPECT_TRUE(listed[0]["description"].is_null());
  EXPECT_EQ(listed[0]["trigger_config"], "kept");
  EXPECT_EQ(listed[0]["status"], "paused");

  std::vector<std::string> steps;
  for (int i = 0; i < 3; ++i) steps.push_back(ok("add_workflow_step", Json{{"workflow_id", wf}})["step_id"]);
  // Order 9 lies past the other two steps and so moves the first step to the end: the list by
  // index goes from 0, 1, 2 to 1, 2, 0. The blanks in the name are kept.
  ok("update_workflow_step", Json{{"step_id", steps[0]},
                                  {"workflow_id", wf},
                                  {"step_order", 9},
                                  {"name", " a "},
                                  {"prompt", "p"},
                                  {"enabled", false}});
  Json listed_steps = ok("list_workflow_steps", Json{{"workflow_id", wf}});
  ASSERT_EQ(listed_steps.size(), 3u);
  EXPECT_EQ(listed_steps[2]["id"], steps[0]);
  EXPECT_EQ(listed_steps[2]["name"], " a ");
  EXPECT_EQ(listed_steps[2]["enabled"], false);

  // Deleting the middle step numbers the rest 1..n in their order.
  ok("delete_workflow_step", Json{{"step_id", steps[2]}});
  listed_steps = ok("list_workflow_steps", Json{{"workflow_id", wf}});
  ASSERT_EQ(listed_steps.size(), 2u);
  // With steps[2] gone from the middle, steps[1] keeps number 1 and steps[0] gets 2, so neither
  // the gap nor the 9 remains.
  EXPECT_EQ(listed_steps[0]["id"], steps[1]);
  EXPECT_EQ(listed_steps[0]["step_order"], 1);
  EXPECT_EQ(listed_steps[1]["id"], steps[0]);
  EXPECT_EQ(listed_steps[1]["step_order"], 2);

  ok("delete_workflow", Json{{"workflow_id", wf}});
  EXPECT_TRUE(ok("list_workflows", Json::object()).empty());
}

TEST_F(WorkflowRecordsApiTest, RunListsAndTheirRefusals) {
  const DbHandle& db = *startup_->state()->db;
  const int64_t wf = *create_workflow(db, "w", "d", std::nullopt);
  const int64_t step = *add_workflow_step(db, wf);
  // The run and its step run are written directly, so the lists have rows to show without a job or
  // a model call.
  auto run = insert_workflow_run(db, wf);
  ASSERT_TRUE(run);
  auto step_run = insert_workflow_step_run(db, *run, step, 1);
  ASSERT_TRUE(complete_workflow_step_run(db, *step_run, std::nullopt, "the output"));
  const std::string run_id = std::to_string(*run);

  EXPECT_EQ(ok("list_workflow_runs", Json{{"workflow_id", std::to_string(wf)}, {"limit", 10}})[0]["id"], run_id);
  EXPECT_EQ(ok("list_workflow_step_runs", Json{{"workflow_run_id", run_id}})[0]["output"], "the output");
  // No conversation yet: no execution runs.
  EXPECT_TRUE(ok("list_workflow_execution_runs", Json{{"workflow_run_id", run_id}, {"limit", 10}}).empty());

  // A step deleted after the run keeps what the run recorded for it.
  ok("delete_workflow_step", Json{{"step_id", std::to_string(step)}});
  Json kept = ok("list_workflow_step_runs", Json{{"workflow_run_id", run_id}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["output"], "the output");
  // The id of the deleted step is still reported, so the record can be told apart from those of
  // other steps.
  EXPECT_EQ(kept[0]["workflow_step_id"], std::to_string(step));

  struct Case {
    const char* op;
    Json args;
    const char* names;
  };
  // Each case breaks one argument, which is missing, of the wrong type or out of range, and the
  // refusal must name it. Ids go as strings, so the number 5 is refused, and a limit of 0 or 101
  // is out of range. The update cases use ids that need not exist, since the bad argument must
  // give 400 and not 404.
  const Case refusals[] = {
      {"list_workflow_steps", Json::object(), "workflow_id"},
      {"list_workflow_runs", Json{{"workflow_id", 5}, {"limit", 10}}, "workflow_id"},
      {"list_workflow_runs", Json{{"workflow_id", std::to_string(wf)}}, "limit"},
      {"list_workflow_runs", Json{{"workflow_id", std::to_string(wf)}, {"limit", 101}}, "limit"},
      {"list_workflow_execution_runs", Json{{"workflow_run_id", run_id}, {"limit", 0}}, "limit"},
      {"list_workflow_execution_runs", Json{{"workflow_run_id", run_id}, {"limit", 101}}, "limit"},
      {"update_workflow_step",
       Json{{"step_id", "1"},
            {"workflow_id", "2"},
            {"step_order", 0},
            {"name", "n"},
            {"prompt", "p"},
            {"enabled", true}},
       "step_order"},
      {"update_workflow_step",
       Json{{"step_id", "1"},
            {"workflow_id", "2"},
            {"step_order", 1},
            {"name", "n"},
            {"prompt", "p"},
            {"enabled", "yes"}},
       "enabled"},
      {"update_workflow",
       Json{{"workflow_id", "1"},
            {"name", "n"},
            {"description", 3},
            {"trigger_type", "manual"},
            {"trigger_config", nullptr},
            {"status", "draft"}},
       "description"},
  };
  for (const Case& c : refusals) {
    auto [status, body] = call(c.op, c.args);
    EXPECT_EQ(status, 400) << c.op << " " << body.dump();
    // The name is looked for in the whole body, so the exact wording of the message can change
    // without breaking the test.
    EXPECT_NE(body.dump().find(c.names), std::string::npos) << c.op << " " << body.dump();
  }
}

}  // namespace
}  // namespace kelvarin::server
