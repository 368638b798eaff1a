// Runs an earlier process left "running": start-up ends them "failed" with the interrupted error.
// First on rows of every kind and status, then with a real program killed by SIGKILL in the middle
// of a run (the fake model server holds its chat request) and the window face's server started
// again on the same folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "backend/interrupted_runs.h"
#include "engine/run_fixture.h"

namespace kelvarin {
namespace {

using testing::EngineTest;

class InterruptedRuns : public EngineTest {
 protected:
  int64_t add_run(const std::string& status) {
    const int64_t id = next_id(db());
    exec("INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (?, ?, 'q', ?)",
         {id, add_conversation(), status});
    return id;
  }
  int64_t add_workflow_run(const std::string& status) {
    const int64_t id = next_id(db());
    exec("INSERT INTO workflows (id, name) VALUES (?, 'w')", {id});
    exec("INSERT INTO workflow_runs (id, workflow_id, status) VALUES (?, ?, ?)", {id, id, status});
    return id;
  }
  int64_t add_step_run(int64_t run, const std::string& status) {
    const int64_t id = next_id(db());
    exec("INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt) VALUES (?, ?, 1, 's', 'p')",
         {id, run});
    exec("INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status) "
         "VALUES (?, ?, ?, 1, ?)",
         {next_id(db()), run, id, status});
    return id;
  }
  //! "status|error|finished" of a row.
  std::string row(const std::string& table, const std::string& where, int64_t id) {
    auto r = db().pool->with([&](db::Connection& c) {
      return c.query_text("SELECT status || '|' || COALESCE(error_message, '-') || '|' || (finished_at IS NOT NULL) FROM " +
                              table + " WHERE " + where + " = ?",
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

// Starts the built program with `args` in the test folder; its standard output and its log
// (standard error) come back through `out_fd`.
pid_t spawn_program(const std::filesystem::path& dir, const std::string& model_url,
                    const std::vector<std::string>& args, int* out_fd) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("OLLAMA_HOST", model_url.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "xdg").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KELVARIN_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVARIN_PATH, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  *out_fd = pipe_fds[0];
  return pid;
}

// Reads lines from `fd` until one starts with `prefix`; false at the end of the output.
bool read_until(int fd, const std::string& prefix, std::string& seen) {
  FILE* in = ::fdopen(::dup(fd), "r");
  char* line = nullptr;
  size_t size = 0;
  bool found = false;
  while (::getline(&line, &size, in) > 0) {
    seen += line;
    if (std::string(line).rfind(prefix, 0) == 0) {
      found = true;
      break;
    }
  }
  std::free(line);
  std::fclose(in);
  return found;
}

TEST_F(InterruptedRuns, RunOfAKilledProgramReadsFailedAfterTheNextStart) {
  engine();  // the database exists before the program starts
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}});

  int out = -1;
  const pid_t cli = spawn_program(dir_, server_.url(), {"hello"}, &out);
  ASSERT_GT(cli, 0);
  // The run row is written before the model is asked: once the chat request arrives, kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server_.chat_requests().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(server_.chat_requests().empty()) << "the program never asked the model";
  ASSERT_EQ(::kill(cli, SIGKILL), 0);
  int status = 0;
  ::waitpid(cli, &status, 0);
  ::close(out);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto left = runs();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].status, "running");
  EXPECT_EQ(left[0].user_query, "hello");

  const pid_t window = spawn_program(dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(window, 0);
  std::string seen;
  const bool ready = read_until(out, "✅ Database resource initialization successful!", seen);
  ::kill(window, SIGTERM);
  ::waitpid(window, &status, 0);
  ::close(out);
  ASSERT_TRUE(ready) << seen;
  EXPECT_NE(seen.find("🧹 Ended 1 execution runs and 0 workflow runs that an earlier process left running."),
            std::string::npos)
      << seen;

  const auto after = runs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].status, "failed");
  EXPECT_EQ(after[0].error_message, kInterruptedRunError);
}

}  // namespace
}  // namespace kelvarin
