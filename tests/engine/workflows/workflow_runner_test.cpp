// Workflow runs: the run row written before any step, enabled steps in order through the
// engine, only a completed execution run as a step done, a stop and every recording failure
// ending the row "failed", and what is written (or not) on each road.
#include <gtest/gtest.h>

#include <stop_token>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/workflow_runs.h"
#include "backend/workflows.h"
#include "db/fresh_db_fixture.h"
#include "db/sqlite.h"
#include "engine/run_fixture.h"
#include "engine/workflows/workflow_runner.h"
#include "backend/latest_run.h"

namespace kelvarin {

using testing::latest_execution_run;
namespace {

class WorkflowRunnerTest : public testing::FreshDbTest {
 protected:
  // The database numbers the steps, and the number is read back to build each title and prompt.
  // {true, false, true} gives S1, S2 and S3 with S2 disabled, so a disabled step still takes up a
  // number.
  int64_t workflow(const std::string& name, const std::vector<bool>& enabled) {
    const int64_t id = *create_workflow(*db_, name, "d", std::nullopt);
    for (bool on : enabled) {
      const int64_t step = *add_workflow_step(*db_, id);
      const auto order = std::stoll(scalar("SELECT step_order FROM workflow_steps WHERE id = ?", {step}));
      EXPECT_TRUE(
          update_workflow_step(*db_, step, id, order, "S" + std::to_string(order), "do " + std::to_string(order), on));
    }
    return id;
  }
  // Values come back as text in the order selected: 0 step order, 1 status, 2 output, 3 error, 4
  // execution run. A NULL column reads as the word NULL. Steps that were not reached have no row,
  // so the size tells how far a run got.
  std::vector<std::vector<std::string>> step_runs(int64_t run) {
    return rows(
        "SELECT step_order, status, output, error_message, execution_run_id FROM workflow_step_runs "
        "WHERE workflow_run_id = ? ORDER BY step_order",
        {run});
  }
  // Index 4 is 1 once finished_at is set and 0 before, since the time itself cannot be foretold. A
  // deleted run gives an empty vector, so look at an index only where the row must exist.
  std::vector<std::string> run_row(int64_t run) {
    auto r = rows(
        "SELECT status, summary, error_message, conversation_id, finished_at IS NOT NULL FROM workflow_runs "
        "WHERE id = ?",
        {run});
    return r.empty() ? std::vector<std::string>{} : r[0];
  }
};

// An engine stand-in that records an execution run the way the orchestrator would.
struct Outcome {
  // False starts no execution run and leaves the id in the returned RunOutcome empty.
  bool record = true;
  // The word running leaves the execution run open; any other word is written as its end status.
  std::string status = "completed";
  std::optional<std::string> final_response;
  std::optional<std::string> error;
  // Becomes the step's output when the final response is missing or blank.
  std::string reply = "reply";
  //! Another request of the same conversation starts a run after this one and fails.
  bool newer_foreign_run = false;
};

// Each call uses up one outcome from the front. front() on an empty vector is undefined, so give
// one outcome for each call that may happen; an empty list suits the tests where the engine must
// stay idle. db is held by reference and has to outlive the returned callable.
WorkflowRequest engine_giving(DbHandle& db, std::vector<Outcome> outcomes, std::vector<std::string>* prompts) {
  auto queue = std::make_shared<std::vector<Outcome>>(std::move(outcomes));
  return [&db, queue, prompts](int64_t conversation, const std::string& prompt, std::stop_token) {
    if (prompts) prompts->push_back(prompt);
    const Outcome o = queue->front();
    queue->erase(queue->begin());
    std::optional<int64_t> run;
    if (o.record) {
      run = *start_execution_run(db, conversation, prompt);
      if (o.status != "running") {
        EXPECT_TRUE(finish_execution_run(db, *run, o.status, o.final_response, o.error));
      }
    }
    // Started later in the same conversation, this run is the newest there. The returned id still
    // names the step's own run, and the runner has to go by that id.
    if (o.newer_foreign_run) {
      const int64_t other = *start_execution_run(db, conversation, "someone else's request");
      EXPECT_TRUE(finish_execution_run(db, other, "failed", std::nullopt, "not this step's"));
    }
    return RunOutcome{o.reply, run};
  };
}

TEST_F(WorkflowRunnerTest, RunsEnabledStepsInOrderInItsOwnConversation) {
  auto& db = start();
  const int64_t wf = workflow("Daily", {true, false, true});
  std::vector<std::string> prompts;
  auto run = run_workflow(
      db, wf, engine_giving(db, {{.final_response = "first out"}, {.final_response = "last out"}}, &prompts));
  ASSERT_TRUE(run) << run.error().to_string();
  // The second prompt says Step 3 and not Step 2: the number is the step's stored order, with a
  // gap where the disabled step stands.
  EXPECT_EQ(prompts,
            (std::vector<std::string>{"Workflow: Daily\nStep 1 - S1\n\ndo 1", "Workflow: Daily\nStep 3 - S3\n\ndo 3"}));
  const auto row = run_row(*run);
  EXPECT_EQ(row[0], "completed");
  EXPECT_EQ(row[1], "last out");  // the last step's output alone
  EXPECT_EQ(row[2], "NULL");
  EXPECT_EQ(row[4], "1");
  const int64_t conv = std::stoll(row[3]);
  EXPECT_EQ(scalar("SELECT title FROM conversations WHERE id = ?", {conv}), "Workflow Run: Daily");
  auto messages = load_conversation_messages(db, conv);
  // Two enabled steps give a prompt and a reply each. The stored message is the engine's reply,
  // while the step's output is the final response.
  ASSERT_EQ(messages->size(), 4u);
  EXPECT_EQ((*messages)[0].role, "user");
  EXPECT_EQ((*messages)[0].content, prompts[0]);
  EXPECT_EQ((*messages)[1].role, "assistant");
  EXPECT_EQ((*messages)[1].content, "reply");
  const auto steps = step_runs(*run);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0][0], "1");
  EXPECT_EQ(steps[1][0], "3");
  EXPECT_EQ(steps[1][1], "completed");
  EXPECT_EQ(steps[1][2], "last out");
  EXPECT_EQ(steps[1][4], std::to_string((*latest_execution_run(db, conv))->id));
}

TEST_F(WorkflowRunnerTest, StepResultFromTheNewestExecutionRun) {
  auto& db = start();
  struct Case {
    const char* what;
    Outcome outcome;
    std::string step_status, output, error, run_status, summary;
  };
  // The output is the final response, or the reply when that is missing or blank. Blanks are
  // tested for but not cut, so "  x  " is stored whole. Errors follow the same rule: one of blanks
  // alone gives the standard text, while " boom " stays as it is. A failed step keeps its output
  // but passes none of it to the run's summary.
  const std::vector<Case> cases = {
      {"blank final response", {.final_response = " \t"}, "completed", "reply", "NULL", "completed", "reply"},
      {"final response kept untrimmed",
       {.final_response = "  x  "},
       "completed",
       "  x  ",
       "NULL",
       "completed",
       "  x  "},
      {"empty output", {.reply = ""}, "completed", "", "NULL", "completed", ""},
      {"failed without a usable error",
       {.status = "failed", .error = "  "},
       "failed",
       "reply",
       "Workflow step 2 failed without a detailed execution error.",
       "failed",
       "NULL"},
      {"failed with its error untrimmed",
       {.status = "failed", .error = " boom "},
       "failed",
       "reply",
       " boom ",
       "failed",
       "NULL"},
      // Only "completed" is a step done.
      {"run still running",
       {.status = "running"},
       "failed",
       "reply",
       "Workflow step 2 failed without a detailed execution error.",
       "failed",
       "NULL"},
      {"other status word",
       {.status = "Completed", .final_response = "ok", .error = "held"},
       "failed",
       "ok",
       "held",
       "failed",
       "NULL"},
      {"a newer run of another request",
       {.final_response = "mine", .newer_foreign_run = true},
       "completed",
       "mine",
       "NULL",
       "completed",
       "mine"},
      {"no execution run",
       {.record = false, .reply = "the reply"},
       "failed",
       "the reply",
       "Workflow step 2 failed without a detailed execution error.",
       "failed",
       "NULL"},
  };
  for (const auto& c : cases) {
    // Step 1 is disabled, hence the 2 in the expected rows and error texts. The case's name
    // becomes the workflow's name, which lets the lookup below find its prompt.
    const int64_t wf = workflow(c.what, {false, true});
    auto run = run_workflow(db, wf, engine_giving(db, {c.outcome}, nullptr));
    ASSERT_TRUE(run) << c.what << ": " << run.error().to_string();
    const auto steps = step_runs(*run);
    ASSERT_EQ(steps.size(), 1u) << c.what;
    EXPECT_EQ(steps[0][0], "2") << c.what;
    EXPECT_EQ(steps[0][1], c.step_status) << c.what;
    EXPECT_EQ(steps[0][2], c.output) << c.what;
    EXPECT_EQ(steps[0][3], c.error) << c.what;
    if (c.outcome.record) {
      // char(10) is the line break that ends the name in the prompt. It keeps a case whose name
      // merely begins with this one from matching, and the query of the foreign run does not match
      // either.
      EXPECT_EQ(steps[0][4],
                scalar("SELECT id FROM execution_runs WHERE user_query LIKE 'Workflow: ' || ? || char(10) || '%'",
                       {std::string(c.what)}))
          << c.what;
    } else {
      EXPECT_EQ(steps[0][4], "NULL") << c.what;
    }
    const auto row = run_row(*run);
    EXPECT_EQ(row[0], c.run_status) << c.what;
    EXPECT_EQ(row[1], c.summary) << c.what;
    EXPECT_EQ(row[2], c.run_status == "failed" ? c.error : "NULL") << c.what;
  }
}

TEST_F(WorkflowRunnerTest, AFailedStepEndsTheRun) {
  auto& db = start();
  const int64_t wf = workflow("W", {true, true, true});
  std::vector<std::string> prompts;
  // The third outcome is a spare: a runner that went on after the failure would show as a third
  // prompt.
  auto run = run_workflow(
      db, wf,
      engine_giving(db, {{.final_response = "one"}, {.status = "failed", .error = "Model backend unavailable"}, {}},
                    &prompts));
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(prompts.size(), 2u);
  const auto steps = step_runs(*run);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0][1], "completed");
  EXPECT_EQ(steps[1][1], "failed");
  EXPECT_EQ(steps[1][3], "Model backend unavailable");
  EXPECT_EQ(run_row(*run),
            (std::vector<std::string>{"failed", "NULL", "Model backend unavailable", run_row(*run)[3], "1"}));
}

TEST_F(WorkflowRunnerTest, RunsThatEndBeforeAnyStep) {
  auto& db = start();
  for (const auto& enabled : {std::vector<bool>{}, std::vector<bool>{false, false}}) {
    const int64_t wf = workflow("W", enabled);
    // Counted beforehand to show that a run without steps makes no conversation.
    const std::string conversations = scalar("SELECT COUNT(*) FROM conversations");
    auto run = run_workflow(db, wf, engine_giving(db, {}, nullptr));
    // A run with nothing to do still returns its id, and the failure stands in the row. Errors are
    // returned for an unknown workflow, a stop, a deleted workflow and a step or run that cannot
    // be recorded.
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(run_row(*run),
              (std::vector<std::string>{"failed", "NULL", "Workflow has no enabled steps.", "NULL", "1"}));
    EXPECT_TRUE(step_runs(*run).empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversations"), conversations);
  }

  // An unknown workflow writes nothing.
  auto missing = run_workflow(db, 4242, engine_giving(db, {}, nullptr));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "workflow 4242 does not exist");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM workflow_runs WHERE workflow_id = 4242"), "0");
}

TEST_F(WorkflowRunnerTest, UnstoredPromptFailsTheStep) {
  auto& db = start();
  const int64_t wf = workflow("W", {true, true});
  // SQLite aborts the insert of user messages alone, so the prompt cannot be stored while the step
  // and run rows can still be written.
  ASSERT_TRUE(
      exec("CREATE TRIGGER no_user BEFORE INSERT ON messages WHEN NEW.role = 'user' BEGIN "
           "SELECT RAISE(ABORT, 'read-only'); END"));
  auto run = run_workflow(db, wf, engine_giving(db, {{}, {}}, nullptr));
  ASSERT_TRUE(run) << run.error().to_string();
  const std::string message = "Failed to persist workflow step 1 input: error returned from database: (19) read-only";
  const auto steps = step_runs(*run);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0][1], "failed");
  EXPECT_EQ(steps[0][2], "NULL");
  EXPECT_EQ(steps[0][3], message);
  EXPECT_EQ(run_row(*run)[0], "failed");
  EXPECT_EQ(run_row(*run)[2], message);
}

TEST_F(WorkflowRunnerTest, StartWritesTheRunRowBeforeAnyStep) {
  auto& db = start();
  const int64_t wf = workflow("Early", {true});
  auto started = start_workflow_run(db, wf);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(started->workflow_name, "Early");
  // The conversation is linked by finish_workflow_run(), so a run that is still waiting has none,
  // nor a finish time.
  EXPECT_EQ(run_row(started->run_id), (std::vector<std::string>{"running", "NULL", "NULL", "NULL", "0"}));
  auto finished = finish_workflow_run(db, *started, engine_giving(db, {{.final_response = "done"}}, nullptr), {});
  ASSERT_TRUE(finished) << finished.error().to_string();
  EXPECT_EQ(*finished, started->run_id);
  EXPECT_EQ(run_row(*finished)[0], "completed");
}

TEST_F(WorkflowRunnerTest, AStopEndsTheRunFailed) {
  auto& db = start();
  const int64_t wf = workflow("W", {true, true});

  // Stopped before its first step (a job cancelled while it waited): nothing runs.
  {
    std::stop_source source;
    source.request_stop();
    std::vector<std::string> prompts;
    auto started = start_workflow_run(db, wf);
    ASSERT_TRUE(started);
    auto r = finish_workflow_run(db, *started, engine_giving(db, {}, &prompts), source.get_token());
    // A failed step leaves the call successful, but a stop is returned as an error and the row is
    // closed as well. The conversation in it is NULL, so the stop was noticed before one was
    // linked.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), kWorkflowStoppedText);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(step_runs(started->run_id).empty());
    EXPECT_EQ(run_row(started->run_id),
              (std::vector<std::string>{"failed", "NULL", kWorkflowStoppedText, "NULL", "1"}));
  }

  // Stopped inside the engine call of step 1: that step and the run fail, step 2 never starts.
  {
    std::stop_source source;
    auto inner = engine_giving(db, {{.status = "failed", .error = "Request was stopped."}, {}}, nullptr);
    int calls = 0;
    WorkflowRequest stopping = [&](int64_t conversation, const std::string& prompt, std::stop_token stop) {
      ++calls;
      // Requested inside the call, after the runner has already let step 1 begin, so the stop is
      // noticed once the engine returns.
      source.request_stop();
      EXPECT_TRUE(stop.stop_requested());  // the engine sees the same token
      return inner(conversation, prompt, stop);
    };
    auto r = run_workflow(db, wf, stopping, source.get_token());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), kWorkflowStoppedText);
    EXPECT_EQ(calls, 1);
    const std::string run = scalar("SELECT id FROM workflow_runs ORDER BY rowid DESC LIMIT 1");
    const auto steps = step_runs(std::stoll(run));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0][1], "failed");
    EXPECT_EQ(steps[0][3], kWorkflowStoppedText);
    EXPECT_NE(steps[0][4], "NULL");  // the engine's own run stays linked
    const auto row = run_row(std::stoll(run));
    EXPECT_EQ(row[0], "failed");
    EXPECT_EQ(row[2], kWorkflowStoppedText);
    // The prompt is kept; the stopped call's reply is not stored as an answer.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE conversation_id = ?", {std::stoll(row[3])}), "1");
  }
}

// Another process deletes the workflow (its row goes, and the run rows with it): the run stops at
// the next step boundary instead of running steps that no longer exist.
TEST_F(WorkflowRunnerTest, AWorkflowDeletedMidRunStopsItsRun) {
  auto& db = start();
  struct Case {
    const char* what;
    bool before_first_step;  // deleted while the run waited to start, else during step 1's call
    int calls;
    const char* conversation;  // messages of the run's conversation (step 1's prompt, no reply)
  };
  for (const Case& c :
       {Case{"before the first step", true, 0, "no conversation"}, Case{"during step 1", false, 1, "1"}}) {
    SCOPED_TRACE(c.what);
    const int64_t wf = workflow("W", {true, true, true});
    // COALESCE turns the NULL of an empty table into 0, so the comparison works before the first
    // conversation exists.
    const std::string newest = "SELECT COALESCE(MAX(id), 0) FROM conversations";
    const std::string before = scalar(newest);
    auto started = start_workflow_run(db, wf);
    ASSERT_TRUE(started);
    const auto delete_row = [&] { EXPECT_EQ(exec("DELETE FROM workflows WHERE id = ?", {wf}), 1); };
    if (c.before_first_step) delete_row();
    auto inner = engine_giving(db, {{}, {}, {}}, nullptr);
    int calls = 0;
    // The row goes before the engine answers: step 1's prompt is stored by then, and its outcome
    // comes back to a run that is gone.
    WorkflowRequest deleting = [&](int64_t conversation, const std::string& prompt, std::stop_token stop) {
      ++calls;
      delete_row();
      return inner(conversation, prompt, stop);
    };
    auto r = finish_workflow_run(db, *started, deleting, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), kWorkflowDeletedText);
    EXPECT_EQ(calls, c.calls);
    // No row is left to mark as failed, so the returned error has to tell how the run ended.
    EXPECT_TRUE(run_row(started->run_id).empty());
    const std::string conversation = scalar(newest);
    // An unchanged newest id means that no conversation was made. A new one outlives the workflow,
    // and its messages can still be counted.
    EXPECT_EQ(conversation == before
                  ? "no conversation"
                  : scalar("SELECT COUNT(*) FROM messages WHERE conversation_id = ?", {std::stoll(conversation)}),
              c.conversation);
  }
}

TEST_F(WorkflowRunnerTest, ARecordingFailureEndsTheRunFailed) {
  auto& db = start();
  struct Case {
    const char* what;
    const char* trigger;  // makes one statement of the run fail
    std::vector<std::string> step_statuses;
    std::string error;
  };
  // The triggers block the one write under test and let the write of the failure through. The
  // second and third refuse just the change to completed, so the same row can still become failed;
  // the last fires only for updates that set conversation_id, which the closing update must
  // therefore leave out.
  const std::vector<Case> cases = {
      {"step run not inserted",
       "CREATE TRIGGER t BEFORE INSERT ON workflow_step_runs BEGIN SELECT RAISE(ABORT, 'nope'); END",
       {},
       "Failed to record workflow step 1: error returned from database: (19) nope"},
      {"step run not completed",
       "CREATE TRIGGER t BEFORE UPDATE ON workflow_step_runs WHEN NEW.status = 'completed' BEGIN "
       "SELECT RAISE(ABORT, 'nope'); END",
       {"failed"},
       "Failed to record workflow step 1: error returned from database: (19) nope"},
      {"run not completed",
       "CREATE TRIGGER t BEFORE UPDATE ON workflow_runs WHEN NEW.status = 'completed' BEGIN "
       "SELECT RAISE(ABORT, 'nope'); END",
       {"completed"},
       "Failed to record the workflow run's end: error returned from database: (19) nope"},
      {"conversation not linked",
       "CREATE TRIGGER t BEFORE UPDATE OF conversation_id ON workflow_runs BEGIN SELECT RAISE(ABORT, 'nope'); END",
       {},
       "Failed to record the workflow conversation: error returned from database: (19) nope"},
  };
  for (const auto& c : cases) {
    const int64_t wf = workflow(c.what, {true});
    // Started apart so that the run's id is known when finish_workflow_run() returns an error in
    // its place.
    auto started = start_workflow_run(db, wf);
    ASSERT_TRUE(started) << c.what;
    ASSERT_TRUE(exec(c.trigger)) << c.what;
    auto r = finish_workflow_run(db, *started, engine_giving(db, {{}}, nullptr), {});
    // Dropped inside the loop because the next case creates its trigger under the same name t.
    ASSERT_TRUE(exec("DROP TRIGGER t"));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().to_string(), c.error) << c.what;
    const auto row = run_row(started->run_id);
    EXPECT_EQ(row[0], "failed") << c.what;
    EXPECT_EQ(row[2], c.error) << c.what;
    EXPECT_EQ(row[4], "1") << c.what;
    std::vector<std::string> statuses;
    // In the third case a completed step stands in a failed run: the step was recorded, and the
    // run's own end was not.
    for (const auto& step : step_runs(started->run_id)) statuses.push_back(step[1]);
    EXPECT_EQ(statuses, c.step_statuses) << c.what;
  }
}

// The real engine entry, against the fake model server.
class WorkflowRunnerEngineTest : public testing::EngineTest {};

TEST_F(WorkflowRunnerEngineTest, StepsGoThroughTheEngine) {
  engine();
  clear_catalogue();
  add_agent("Router", "orchestrator", "ROUTER RULES", "qwen2.5:7b-instruct");
  // The routing request is known by a phrase in it and gets a direct_chat route. The rule after it
  // answers the chat request that follows, whose text becomes the step's output.
  server_.add_rule(
      Json{{"path", "/api/chat"},
           {"contains", "routing control layer"},
           {"content", R"({"route":"direct_chat","domain":null,"personality_mode":"assistant","reason":"r"})"}});
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Hello there."}});
  const DbHandle& db = engine().db;
  const int64_t wf = *create_workflow(db, "Greeter", "d", std::nullopt);
  const int64_t step = *add_workflow_step(db, wf);
  ASSERT_TRUE(update_workflow_step(db, step, wf, 1, "Hi", "hello", true));
  auto run = run_workflow(db, engine(), wf);
  ASSERT_TRUE(run) << run.error().to_string();
  auto conv_id = db.pool->with(
      [&](db::Connection& c) { return c.query_i64("SELECT conversation_id FROM workflow_runs WHERE id = ?", {*run}); });
  // The query can fail and the column can be NULL; both must be ruled out before the double
  // dereference.
  ASSERT_TRUE(conv_id && *conv_id);
  const int64_t conv = **conv_id;
  auto latest = latest_execution_run(db, conv);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->user_query, "Workflow: Greeter\nStep 1 - Hi\n\nhello");
  auto steps = list_workflow_step_runs(db, *run);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 1u);
  EXPECT_EQ((*steps)[0].execution_run_id, (*latest)->id);
  EXPECT_EQ((*steps)[0].status, "completed") << (*steps)[0].error_message.value_or("");
  EXPECT_EQ((*steps)[0].output, "Hello there.");
  auto messages = load_conversation_messages(db, conv);
  // One prompt and one reply: the routing answer is not kept as a message.
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[1].role, "assistant");
}

}  // namespace
}  // namespace kelvarin
