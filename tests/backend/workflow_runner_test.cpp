// Workflow runs: enabled steps in order through the engine, each step's result taken from the
// execution run that its request made (not the conversation's newest), the run's end as completed or failed, and what is
// written (or not) on each road.
#include <gtest/gtest.h>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/workflow_runner.h"
#include "backend/workflows.h"
#include "db/fresh_db_fixture.h"
#include "engine/run_fixture.h"

namespace kelvarin {
namespace {

// Builds workflows for the runner and reads back what a run wrote. The readers go to the tables
// with plain SQL and return every column as text, so a NULL is compared as the word "NULL" and row
// positions follow the SELECT lists below.
class WorkflowRunnerTest : public testing::FreshDbTest {
 protected:
  // Makes one step for each flag. A disabled step still takes a number: {true, false, true} gives
  // S1, S2 and S3 with S2 switched off. It works on db_, so tests call start() first.
  int64_t workflow(const std::string& name, const std::vector<bool>& enabled) {
    const int64_t id = *create_workflow(*db_, name, "d", std::nullopt);
    for (bool on : enabled) {
      const int64_t step = *add_workflow_step(*db_, id);
      // The update below writes the step's number along with its other fields, so the number given
      // by add_workflow_step is read back and passed in again unchanged. It also supplies the name
      // and prompt, as in "S2" and "do 2".
      const auto order = std::stoll(scalar("SELECT step_order FROM workflow_steps WHERE id = ?", {step}));
      EXPECT_TRUE(update_workflow_step(*db_, step, id, order, "S" + std::to_string(order), "do " + std::to_string(order), on));
    }
    return id;
  }
  // Positions in each row: 0 step number, 1 status, 2 output, 3 error, 4 execution run. A step
  // that was not started has no row at all.
  std::vector<std::vector<std::string>> step_runs(int64_t run) {
    return rows("SELECT step_order, status, output, error_message, execution_run_id FROM workflow_step_runs "
                "WHERE workflow_run_id = ? ORDER BY step_order",
                {run});
  }
  // Positions: 0 status, 1 summary, 2 error, 3 conversation, 4 whether the run has ended. The last
  // is "1" or "0", so tests need not know the time itself. An unknown run gives an empty vector.
  std::vector<std::string> run_row(int64_t run) {
    auto r = rows("SELECT status, summary, error_message, conversation_id, finished_at IS NOT NULL FROM workflow_runs "
                  "WHERE id = ?",
                  {run});
    return r.empty() ? std::vector<std::string>{} : r[0];
  }
};

// An engine stand-in that records an execution run the way the orchestrator would.
struct Outcome {
  // When false, no execution run is written and the outcome carries no run id.
  bool record = true;
  // "running" leaves the recorded run unfinished; any other word is written as its final status.
  std::string status = "completed";
  std::optional<std::string> final_response;
  std::optional<std::string> error;
  // The engine's direct answer, which the runner falls back on when the execution run has no
  // usable final response.
  std::string reply = "reply";
  //! Another request of the same conversation starts a run after this one and fails.
  bool newer_foreign_run = false;
};

// Each call uses up the next outcome, so the list must hold at least as many as there are steps to
// be run. The queue sits behind a shared pointer so that copies of the returned callable draw from
// one list. The database and the prompts vector are only referred to and must outlive the
// callable.
WorkflowRequest engine_giving(DbHandle& db, std::vector<Outcome> outcomes, std::vector<std::string>* prompts) {
  auto queue = std::make_shared<std::vector<Outcome>>(std::move(outcomes));
  return [&db, queue, prompts](int64_t conversation, const std::string& prompt) {
    if (prompts) prompts->push_back(prompt);
    // Taken as a copy, because the erase on the next line would leave a reference to the front
    // element pointing at something else.
    const Outcome o = queue->front();
    queue->erase(queue->begin());
    std::optional<int64_t> run;
    if (o.record) {
      run = *start_execution_run(db, conversation, prompt);
      if (o.status != "running") {
        EXPECT_TRUE(finish_execution_run(db, *run, o.status, o.final_response, o.error));
      }
    }
    // The second run becomes the newest of the conversation and has failed. A runner that looked
    // up the latest run would report "not this step's" as the step's error.
    if (o.newer_foreign_run) {
      const int64_t other = *start_execution_run(db, conversation, "someone else's request");
      EXPECT_TRUE(finish_execution_run(db, other, "failed", std::nullopt, "not this step's"));
    }
    // Returns the id of this request's own run, even when a newer one now exists.
    return RunOutcome{o.reply, run};
  };
}

// Two outcomes serve three steps because step 2 is disabled. The remaining steps keep their
// numbers, 1 and 3, in the prompts and in the step rows.
TEST_F(WorkflowRunnerTest, RunsEnabledStepsInOrderInItsOwnConversation) {
  auto& db = start();
  const int64_t wf = workflow("Daily", {true, false, true});
  std::vector<std::string> prompts;
  auto run = run_workflow(db, wf,
                          engine_giving(db, {{.final_response = "first out"}, {.final_response = "last out"}}, &prompts));
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(prompts, (std::vector<std::string>{"Workflow: Daily\nStep 1 - S1\n\ndo 1", "Workflow: Daily\nStep 3 - S3\n\ndo 3"}));
  const auto row = run_row(*run);
  EXPECT_EQ(row[0], "completed");
  EXPECT_EQ(row[1], "last out");  // the last step's output alone
  EXPECT_EQ(row[2], "NULL");
  EXPECT_EQ(row[4], "1");
  const int64_t conv = std::stoll(row[3]);
  EXPECT_EQ(scalar("SELECT title FROM conversations WHERE id = ?", {conv}), "Workflow Run: Daily");
  auto messages = load_conversation_messages(db, conv);
  // Each of the two steps that ran adds a user message with its prompt and an assistant message
  // with the reply.
  ASSERT_EQ(messages->size(), 4u);
  EXPECT_EQ((*messages)[0].role, "user");
  EXPECT_EQ((*messages)[0].content, prompts[0]);
  EXPECT_EQ((*messages)[1].role, "assistant");
  // The conversation shows the engine's reply, while the step's output below is the final response
  // of the execution run. The two texts differ here so that they cannot be mixed up unnoticed.
  EXPECT_EQ((*messages)[1].content, "reply");
  const auto steps = step_runs(*run);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0][0], "1");
  EXPECT_EQ(steps[1][0], "3");
  EXPECT_EQ(steps[1][1], "completed");
  EXPECT_EQ(steps[1][2], "last out");
  EXPECT_EQ(steps[1][4], std::to_string((*latest_execution_run(db, conv))->id));
}

// Runs one workflow for each case and checks the step row and the run row together, since the run
// takes its status, summary and error from its only step.
TEST_F(WorkflowRunnerTest, StepResultFromTheRunItsRequestMade) {
  auto& db = start();
  struct Case {
    const char* what;
    Outcome outcome;
    std::string step_status, output, error, run_status, summary;
  };
  // The rules behind the table: the output is the final response if it holds more than white
  // space, otherwise the reply, and it is stored untrimmed. Only the exact word "failed" fails a
  // step, so "Failed" and "running" count as completed. A failed run has no summary, though its
  // step keeps the output.
  const std::vector<Case> cases = {
      {"no execution run", {.record = false, .reply = "the reply"}, "completed", "the reply", "NULL", "completed",
       "the reply"},
      {"run still running", {.status = "running"}, "completed", "reply", "NULL", "completed", "reply"},
      {"blank final response", {.final_response = " \t"}, "completed", "reply", "NULL", "completed", "reply"},
      {"final response kept untrimmed", {.final_response = "  x  "}, "completed", "  x  ", "NULL", "completed", "  x  "},
      {"empty output", {.record = false, .reply = ""}, "completed", "", "NULL", "completed", ""},
      {"failed without a usable error", {.status = "failed", .error = "  "}, "failed", "reply",
       "Workflow step 2 failed without a detailed execution error.", "failed", "NULL"},
      {"failed with its error untrimmed", {.status = "failed", .error = " boom "}, "failed", "reply", " boom ", "failed",
       "NULL"},
      {"other status words complete", {.status = "Failed", .final_response = "ok"}, "completed", "ok", "NULL",
       "completed", "ok"},
      {"a newer run of another request", {.final_response = "mine", .newer_foreign_run = true}, "completed", "mine",
       "NULL", "completed", "mine"},
  };
  for (const auto& c : cases) {
    // Step 1 is disabled so that the step that runs has number 2, as the generated error text in
    // the table expects. The case's name becomes the workflow's name and later helps to find its
    // execution run.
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
      // Finds the run by the prompt it was started with. The char(10) is the line break after the
      // workflow name, so a longer name with the same beginning does not match, nor does the other
      // request's run.
      EXPECT_EQ(steps[0][4], scalar("SELECT id FROM execution_runs WHERE user_query LIKE 'Workflow: ' || ? || char(10) || '%'",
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

// A third outcome is supplied but must stay unused: two recorded prompts show that the engine was
// not asked again after step 2 failed.
TEST_F(WorkflowRunnerTest, AFailedStepEndsTheRun) {
  auto& db = start();
  const int64_t wf = workflow("W", {true, true, true});
  std::vector<std::string> prompts;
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
  // The conversation id is generated and unknown here, so the row's own value stands in its place
  // and the comparison rests on the other four columns.
  EXPECT_EQ(run_row(*run), (std::vector<std::string>{"failed", "NULL", "Model backend unavailable",
                                                      run_row(*run)[3], "1"}));
}

// No steps and only disabled steps end alike: the call succeeds and returns a run whose row is
// marked failed. The unchanged count shows that no conversation was created for it.
TEST_F(WorkflowRunnerTest, RunsThatEndBeforeAnyStep) {
  auto& db = start();
  for (const auto& enabled : {std::vector<bool>{}, std::vector<bool>{false, false}}) {
    const int64_t wf = workflow("W", enabled);
    const std::string conversations = scalar("SELECT COUNT(*) FROM conversations");
    // The list of outcomes is empty because the engine must not be asked at all.
    auto run = run_workflow(db, wf, engine_giving(db, {}, nullptr));
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(run_row(*run), (std::vector<std::string>{"failed", "NULL", "Workflow has no enabled steps.", "NULL", "1"}));
    EXPECT_TRUE(step_runs(*run).empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversations"), conversations);
  }

  // An unknown workflow writes nothing.
  auto missing = run_workflow(db, 4242, engine_giving(db, {}, nullptr));
  // Here the call itself fails, while a workflow without enabled steps reports its failure through
  // the run row.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM workflow_runs WHERE workflow_id = 4242"), "0");
}

TEST_F(WorkflowRunnerTest, UnstoredPromptFailsTheStep) {
  auto& db = start();
  const int64_t wf = workflow("W", {true, true});
  // The trigger refuses user messages only, so storing the prompt fails while every other table
  // can still be written, including the rows that record the failure.
  ASSERT_TRUE(exec("CREATE TRIGGER no_user BEFORE INSERT ON messages WHEN NEW.role = 'user' BEGIN "
                   "SELECT RAISE(ABORT, 'read-only'); END"));
  auto run = run_workflow(db, wf, engine_giving(db, {{}, {}}, nullptr));
  ASSERT_TRUE(run) << run.error().to_string();
  // 19 is SQLite's constraint error code, which RAISE(ABORT) produces, followed by the trigger's
  // own text.
  const std::string message = "Failed to persist workflow step 1 input: error returned from database: (19) read-only";
  const auto steps = step_runs(*run);
  // The second enabled step has no row: a prompt that cannot be stored ends the run just as a
  // failed request does.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0][1], "failed");
  EXPECT_EQ(steps[0][2], "NULL");
  EXPECT_EQ(steps[0][3], message);
  EXPECT_EQ(run_row(*run)[0], "failed");
  EXPECT_EQ(run_row(*run)[2], message);
}

// The real engine entry, against the fake model server.
class WorkflowRunnerEngineTest : public testing::EngineTest {};

// Checks that the prompt built by the runner reaches the engine as the run's user_query, and that
// the step row points at that same run.
TEST_F(WorkflowRunnerEngineTest, StepsGoThroughTheEngine) {
  engine();
  clear_catalogue();
  const DbHandle& db = engine().db;
  const int64_t wf = *create_workflow(db, "Greeter", "d", std::nullopt);
  const int64_t step = *add_workflow_step(db, wf);
  ASSERT_TRUE(update_workflow_step(db, step, wf, 1, "Hi", "hello", true));
  auto run = run_workflow(db, engine(), wf);
  ASSERT_TRUE(run) << run.error().to_string();
  auto conv_id = db.pool->with(
      [&](db::Connection& c) { return c.query_i64("SELECT conversation_id FROM workflow_runs WHERE id = ?", {*run}); });
  // Two checks in one: the query succeeded, and the column it read is not NULL.
  ASSERT_TRUE(conv_id && *conv_id);
  const int64_t conv = **conv_id;
  auto latest = latest_execution_run(db, conv);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->user_query, "Workflow: Greeter\nStep 1 - Hi\n\nhello");
  auto steps = list_workflow_step_runs(db, *run);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 1u);
  // Comparing with the newest run is enough here, because this conversation has had a single
  // request.
  EXPECT_EQ((*steps)[0].execution_run_id, (*latest)->id);
  auto messages = load_conversation_messages(db, conv);
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[1].role, "assistant");
}

}  // namespace
}  // namespace kelvarin
