// Runs an earlier process left "running": start-up ends them "failed" with the interrupted error,
// and work items that "Run Now" left "in_progress" "blocked" with the reason; runs of a process
// that still lives are left to it. First on rows of every kind, status and owner, then with a
// real program killed by SIGKILL in the middle of a run (the fake model server holds its chat
// request) and the window face's server started again on the same folder, and with a second
// server started while other programs are in the middle of their runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "backend/interrupted_runs.h"
#include "db/open_db.h"
#include "db/sqlite.h"
#include "engine/run_fixture.h"
#include "records/work_item_metadata.h"
#include "support_lib/built_program.h"

namespace kelvarin {
namespace {

using testing::EngineTest;
using testing::read_until;
using testing::ServedProgram;
using testing::spawn_program;

class InterruptedRuns : public EngineTest {
 protected:
  int64_t add_run(const std::string& status, const db::Value& owner = db::Null{}) {
    const int64_t id = next_id(db());
    exec("INSERT INTO execution_runs (id, conversation_id, user_query, status, run_owner) VALUES (?, ?, 'q', ?, ?)",
         {id, add_conversation(), status, owner});
    return id;
  }
  int64_t add_workflow_run(const std::string& status, const db::Value& owner = db::Null{}) {
    const int64_t id = next_id(db());
    exec("INSERT INTO workflows (id, name) VALUES (?, 'w')", {id});
    exec("INSERT INTO workflow_runs (id, workflow_id, status, run_owner) VALUES (?, ?, ?, ?)", {id, id, status, owner});
    return id;
  }
  int64_t add_step_run(int64_t run, const std::string& status) {
    const int64_t id = next_id(db());
    exec("INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt) VALUES (?, ?, 1, 's', 'p')",
         {id, run});
    exec(
        "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status) "
        "VALUES (?, ?, ?, 1, ?)",
        {next_id(db()), run, id, status});
    return id;
  }
  //! The run row is written before the model is asked: once a chat request arrives, the program
  //! is killed (and its output closed).
  void kill_once_the_model_is_asked(pid_t program, int out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_.chat_requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server_.chat_requests().empty()) << "the program never asked the model";
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    int status = 0;
    ::waitpid(program, &status, 0);
    ::close(out);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  int64_t add_work_item(int64_t conversation, const std::string& status, const std::optional<std::string>& metadata,
                        const db::Value& owner = db::Null{}, const std::string& prompt = "p") {
    const int64_t id = next_id(db());
    exec(
        "INSERT INTO work_items (id, conversation_id, title, status, prompt, metadata_json, run_owner) VALUES (?, ?, "
        "'t', ?, ?, ?, ?)",
        {id, conversation, status, prompt, metadata ? db::Value(*metadata) : db::Value(db::Null{}), owner});
    return id;
  }
  //! "status|metadata" of a work item.
  std::string work_item(int64_t id) {
    auto r = db().pool->with([&](db::Connection& c) {
      return c.query_text("SELECT status || '|' || COALESCE(metadata_json, '-') FROM work_items WHERE id = ?", {id});
    });
    return r && *r ? **r : "<none>";
  }
  //! "status|error|finished" of a row.
  std::string row(const std::string& table, const std::string& where, int64_t id) {
    auto r = db().pool->with([&](db::Connection& c) {
      return c.query_text(
          "SELECT status || '|' || COALESCE(error_message, '-') || '|' || (finished_at IS NOT NULL) FROM " + table +
              " WHERE " + where + " = ?",
          {id});
    });
    return r && *r ? **r : "<none>";
  }
};

TEST_F(InterruptedRuns, OnlyRunningRowsEndFailed) {
  const std::string failed = std::string("failed|") + kInterruptedRunError + "|1";
  const int64_t running = add_run("running");
  const int64_t completed = add_run("completed");
  const int64_t wf_running = add_workflow_run("running");
  const int64_t wf_done = add_workflow_run("completed");
  const int64_t step = add_step_run(wf_running, "running");
  const int64_t step_done = add_step_run(wf_done, "completed");
  exec("UPDATE execution_runs SET error_message = 'own' WHERE id = ?", {completed});

  auto ended = fail_interrupted_runs(db());
  ASSERT_TRUE(ended) << ended.error().to_string();
  EXPECT_EQ(ended->execution_runs, 1);
  EXPECT_EQ(ended->workflow_runs, 1);
  EXPECT_EQ(ended->workflow_step_runs, 1);
  EXPECT_EQ(row("execution_runs", "id", running), failed);
  EXPECT_EQ(row("execution_runs", "id", completed), "completed|own|0");
  EXPECT_EQ(row("workflow_runs", "id", wf_running), failed);
  EXPECT_EQ(row("workflow_runs", "id", wf_done), "completed|-|0");
  EXPECT_EQ(row("workflow_step_runs", "workflow_step_id", step), failed);
  EXPECT_EQ(row("workflow_step_runs", "workflow_step_id", step_done), "completed|-|0");

  // A second start finds nothing left to end.
  EXPECT_EQ(fail_interrupted_runs(db())->execution_runs, 0);
}

// Rows of a process that still holds its owner lock (another program on the folder, or this one)
// stay; rows of a gone owner, or of none, end.
TEST_F(InterruptedRuns, OnlyRunsWhoseOwnerIsGoneEnd) {
  const std::string failed = std::string("failed|") + kInterruptedRunError + "|1";
  const std::string underway = R"({"latest_run_id":null,"latest_run_status":"running","latest_artifact_ids":null,)"
                               R"("latest_response_excerpt":null,"last_executed_at":null})";
  // Another live process on this folder, as far as the lock file can tell.
  auto other = db::RunOwner::hold(kRunOwnersFile, [this] { return next_id(db()); });
  ASSERT_TRUE(other);
  ASSERT_TRUE(db().run_owner);
  const int64_t gone = next_id(db());  // an id no process holds
  struct Case {
    const char* name;
    db::Value owner;
    bool ends;
  };
  const Case cases[] = {
      {"no owner (written before owners were kept)", db::Null{}, true},
      {"an owner that is gone", gone, true},
      {"another live process", other->id(), false},
      {"this process", db().run_owner->id(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t run = add_run("running", c.owner);
    const int64_t workflow_run = add_workflow_run("running", c.owner);
    const int64_t step = add_step_run(workflow_run, "running");
    const int64_t item = add_work_item(add_conversation(), "in_progress", underway, c.owner);

    auto ended = fail_interrupted_runs(db());
    ASSERT_TRUE(ended) << ended.error().to_string();
    const int64_t n = c.ends ? 1 : 0;
    EXPECT_EQ(ended->execution_runs, n);
    EXPECT_EQ(ended->workflow_runs, n);
    EXPECT_EQ(ended->workflow_step_runs, n);
    EXPECT_EQ(ended->work_items, n);
    const std::string still = "running|-|0";
    EXPECT_EQ(row("execution_runs", "id", run), c.ends ? failed : still);
    EXPECT_EQ(row("workflow_runs", "id", workflow_run), c.ends ? failed : still);
    EXPECT_EQ(row("workflow_step_runs", "workflow_step_id", step), c.ends ? failed : still);
    EXPECT_EQ(work_item(item).substr(0, work_item(item).find('|')), c.ends ? "blocked" : "in_progress");
  }
}

// Only a work item whose "Run Now" was underway ends; its metadata names the run it lost (when
// the program got as far as writing one) and the reason.
TEST_F(InterruptedRuns, WorkItemsLeftByALostRunEndBlocked) {
  const std::string underway = R"({"latest_run_id":null,"latest_run_status":"running","latest_artifact_ids":null,)"
                               R"("latest_response_excerpt":null,"last_executed_at":null})";
  const std::string finished = R"({"latest_run_id":1,"latest_run_status":"completed","latest_artifact_ids":[],)"
                               R"("latest_response_excerpt":"ok","last_executed_at":"2026-01-01 00:00:00"})";
  struct Case {
    const char* name;
    const char* status;
    std::optional<std::string> metadata;
    bool with_run;  // the lost run reached its row
    bool ends;
  };
  const Case cases[] = {
      {"underway, run row written", "in_progress", underway, true, true},
      {"underway, killed before the run row", "in_progress", underway, false, true},
      {"put in progress by hand", "in_progress", std::nullopt, false, false},
      {"in progress by hand after a finished run", "in_progress", finished, false, false},
      {"queued with a stale marker", "queued", underway, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t conversation = add_conversation();
    const int64_t item = add_work_item(conversation, c.status, c.metadata);
    std::optional<int64_t> run;
    if (c.with_run) {
      run = next_id(db());
      exec("INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (?, ?, 'p', 'running')",
           {*run, conversation});
    }
    const std::string before = work_item(item);

    auto ended = fail_interrupted_runs(db());
    ASSERT_TRUE(ended) << ended.error().to_string();
    EXPECT_EQ(ended->work_items, c.ends ? 1 : 0);
    if (!c.ends) {
      EXPECT_EQ(work_item(item), before);
      continue;
    }
    const std::string after = work_item(item);
    ASSERT_EQ(after.substr(0, 8), "blocked|") << after;
    auto meta = read_work_item_runtime_metadata(after.substr(8));
    ASSERT_TRUE(meta) << after;
    EXPECT_EQ(meta->latest_run_status, "failed");
    EXPECT_EQ(meta->latest_response_excerpt, kInterruptedRunError);
    EXPECT_EQ(meta->latest_run_id, run);
    EXPECT_TRUE(meta->last_executed_at.has_value());
  }
}

TEST_F(InterruptedRuns, RunOfAKilledProgramReadsFailedAfterTheNextStart) {
  engine();  // the database exists before the program starts
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}});

  int out = -1;
  const pid_t cli = spawn_program(KELVARIN_PATH, dir_, server_.url(), {"hello"}, &out);
  ASSERT_GT(cli, 0);
  ASSERT_NO_FATAL_FAILURE(kill_once_the_model_is_asked(cli, out));
  int status = 0;
  auto left = runs();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].status, "running");
  EXPECT_EQ(left[0].user_query, "hello");

  const pid_t window = spawn_program(KELVARIN_PATH, dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(window, 0);
  std::string seen;
  const bool ready = read_until(out, "✅ Database resource initialization successful!", seen);
  ::kill(window, SIGTERM);
  ::waitpid(window, &status, 0);
  ::close(out);
  ASSERT_TRUE(ready) << seen;
  EXPECT_NE(
      seen.find("🧹 Ended 1 execution runs, 0 workflow runs and 0 work items that an earlier process left running."),
      std::string::npos)
      << seen;

  const auto after = runs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].status, "failed");
  EXPECT_EQ(after[0].error_message, kInterruptedRunError);
}

// The run row is written with the message, before the title: a program killed while the title
// model is asked leaves a run that the next start shows failed.
TEST_F(InterruptedRuns, AChatKilledDuringItsTitleReadsFailedAfterTheNextStart) {
  engine();
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"hold", true}});

  int out = -1;
  pid_t first = 0;
  std::string seen;
  auto program = ServedProgram::start(KELVARIN_PATH, dir_, server_.url(), &first, &out, seen);
  ASSERT_TRUE(program) << seen;
  const Json sent = program->send_chat("hello", true);
  ASSERT_TRUE(sent.contains("job_id")) << sent.dump();
  ASSERT_NO_FATAL_FAILURE(kill_once_the_model_is_asked(first, out));

  const pid_t second = spawn_program(KELVARIN_PATH, dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(second, 0);
  seen.clear();
  const bool ready = read_until(out, "✅ Database resource initialization successful!", seen);
  int status = 0;
  ::kill(second, SIGTERM);
  ::waitpid(second, &status, 0);
  ::close(out);
  ASSERT_TRUE(ready) << seen;
  const auto after = runs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].status, "failed");
  EXPECT_EQ(after[0].error_message, kInterruptedRunError);
  EXPECT_EQ(after[0].user_query, "hello");
}

TEST_F(InterruptedRuns, RunNowOfAKilledProgramLeavesRunAndWorkItemFailedAfterTheNextStart) {
  engine();
  const int64_t conversation = add_conversation();
  const int64_t item = add_work_item(conversation, "queued", std::nullopt);
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}, {"times", 100}});

  int out = -1;
  pid_t first = 0;
  std::string seen;
  auto program = ServedProgram::start(KELVARIN_PATH, dir_, server_.url(), &first, &out, seen);
  ASSERT_TRUE(program) << seen;
  const Json started = program->call("run_work_item", Json{{"work_item_id", std::to_string(item)}});
  ASSERT_TRUE(started.contains("job_id")) << started.dump();

  ASSERT_NO_FATAL_FAILURE(kill_once_the_model_is_asked(first, out));
  int status = 0;
  ASSERT_EQ(work_item(item).substr(0, 12), "in_progress|");

  const pid_t second = spawn_program(KELVARIN_PATH, dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(second, 0);
  seen.clear();
  const bool ready = read_until(out, "✅ Database resource initialization successful!", seen);
  ::kill(second, SIGTERM);
  ::waitpid(second, &status, 0);
  ::close(out);
  ASSERT_TRUE(ready) << seen;
  EXPECT_NE(seen.find("🧹 Ended 1 execution runs, 0 workflow runs and 1 work items"), std::string::npos) << seen;

  const auto after = runs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].status, "failed");
  EXPECT_EQ(after[0].error_message, kInterruptedRunError);
  const std::string row = work_item(item);
  ASSERT_EQ(row.substr(0, 8), "blocked|") << row;
  auto meta = read_work_item_runtime_metadata(row.substr(8));
  ASSERT_TRUE(meta) << row;
  EXPECT_EQ(meta->latest_run_status, "failed");
  auto run_id = db().pool->with([](db::Connection& c) { return c.query_i64("SELECT id FROM execution_runs"); });
  ASSERT_TRUE(run_id && *run_id);
  EXPECT_EQ(meta->latest_run_id, **run_id);
  EXPECT_EQ(meta->latest_response_excerpt, kInterruptedRunError);
}

// A command line and a server are each in the middle of a run (the model holds both requests)
// when a second server starts on the same folder: their runs and the work item stay theirs, and
// end as they would have once the model answers.
TEST_F(InterruptedRuns, ASecondStartLeavesLivePrograms) {
  engine();
  clear_catalogue();  // greetings then take direct chat: one model call each
  const int64_t item = add_work_item(add_conversation(), "queued", std::nullopt, db::Null{}, "hello there");
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}, {"content", "Hello back"}, {"times", 2}});

  int first_out = -1;
  pid_t first = 0;
  std::string seen;
  auto program = ServedProgram::start(KELVARIN_PATH, dir_, server_.url(), &first, &first_out, seen);
  ASSERT_TRUE(program) << seen;
  const Json job = program->call("run_work_item", Json{{"work_item_id", std::to_string(item)}});
  ASSERT_TRUE(job.contains("job_id")) << job.dump();
  auto command_line = std::async(std::launch::async, [this] { return run_built_program({"hi"}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server_.chat_requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(server_.chat_requests().size(), 2u) << "both programs ask the model";

  int second_out = -1;
  const pid_t second = spawn_program(KELVARIN_PATH, dir_, server_.url(), {"--serve"}, &second_out);
  ASSERT_GT(second, 0);
  seen.clear();
  ASSERT_TRUE(read_until(second_out, "✅ Database resource initialization successful!", seen)) << seen;
  EXPECT_EQ(seen.find("🧹"), std::string::npos) << seen;
  auto during = runs();
  ASSERT_EQ(during.size(), 2u);
  for (const auto& r : during) EXPECT_EQ(r.status, "running") << r.user_query;
  EXPECT_EQ(work_item(item).substr(0, 12), "in_progress|");

  server_.release();
  auto cli = command_line.get();
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->exit_code, 0) << cli->stderr_text;
  EXPECT_EQ(program->await_job(job["job_id"], std::chrono::seconds(60)).value("state", ""), "completed");
  for (const pid_t served : {first, second}) {
    int status = 0;
    ::kill(served, SIGTERM);
    ::waitpid(served, &status, 0);
  }
  ::close(first_out);
  ::close(second_out);

  for (const auto& r : runs()) {
    EXPECT_EQ(r.status, "completed") << r.user_query;
    EXPECT_EQ(r.final_response, "Hello back") << r.user_query;
  }
  EXPECT_EQ(work_item(item).substr(0, 5), "done|");
}

}  // namespace
}  // namespace kelvarin
