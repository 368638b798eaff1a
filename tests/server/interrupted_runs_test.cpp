// Runs an earlier process left "running": start-up ends them "failed" with the interrupted error,
// and work items that "Run Now" left "in_progress" "blocked" with the reason. First on rows of
// every kind and status, then with a real program killed by SIGKILL in the middle of a run (the
// fake model server holds its chat request) and the window face's server started again on the
// same folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "backend/interrupted_runs.h"
#include "db/sqlite.h"
#include "engine/run_fixture.h"
#include "records/work_item_metadata.h"
#include "support/http_client.h"

namespace kelvarin {
namespace {

using testing::EngineTest;

// Seeds rows straight into the database with chosen statuses and reads them back flattened into
// one string, so a test can compare status, error and end marker in a single check. The insert
// helpers return the id that the matching read helper takes, and ids from next_id are shared
// between linked rows to keep the links simple. Tests either call the clean-up directly on such
// rows, or start the real program on the test folder, kill it while a chat request is held, start
// it again and read the same database.
class InterruptedRuns : public EngineTest {
 protected:
  int64_t add_run(const std::string& status) {
    const int64_t id = next_id(db());
    exec("INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (?, ?, 'q', ?)",
         {id, add_conversation(), status});
    return id;
  }
  // The workflow and its run get the same id, so the returned value serves as either one.
  // add_step_run depends on this when it uses the run id as the workflow id.
  int64_t add_workflow_run(const std::string& status) {
    const int64_t id = next_id(db());
    exec("INSERT INTO workflows (id, name) VALUES (?, 'w')", {id});
    exec("INSERT INTO workflow_runs (id, workflow_id, status) VALUES (?, ?, ?)", {id, id, status});
    return id;
  }
  // Returns the id of the workflow step, not of the step run, whose own id is drawn separately and
  // dropped. Look the row up by workflow_step_id, as the first test does.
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
    // Polls every 20 ms for up to 60 seconds, so a program that never reaches the model fails the
    // test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_.chat_requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server_.chat_requests().empty()) << "the program never asked the model";
    // SIGKILL cannot be caught, so the program gets no chance to update its rows on the way out.
    // The waitpid that follows makes sure it is gone before a caller reads the database.
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    int status = 0;
    ::waitpid(program, &status, 0);
    ::close(out);
    // A program that had already exited by itself would still accept the kill while unreaped; its
    // wait status tells the two apart.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // A missing metadata value is stored as SQL NULL, which work_item shows as "-".
  int64_t add_work_item(int64_t conversation, const std::string& status, const std::optional<std::string>& metadata) {
    const int64_t id = next_id(db());
    exec(
        "INSERT INTO work_items (id, conversation_id, title, status, prompt, metadata_json) VALUES (?, ?, 't', ?, 'p', "
        "?)",
        {id, conversation, status, metadata ? db::Value(*metadata) : db::Value(db::Null{})});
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
    // Table and column names cannot be bound as parameters, so they are joined into the text and
    // must be literals from the tests; the id is bound. A completed row with error "own" and no
    // end time reads "completed|own|0".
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
  // Gives the completed run an error text of its own, so the check below would notice if the
  // clean-up overwrote it.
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

// Only a work item whose "Run Now" was underway ends; its metadata names the run it lost (when
// the program got as far as writing one) and the reason.
TEST_F(InterruptedRuns, WorkItemsLeftByALostRunEndBlocked) {
  // The marker of a run in progress is latest_run_status "running"; the run id is still null, so
  // the id expected later has to come from the run's row.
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
  // The cases share one database, and rows from earlier cases stay in it. An item ended by one
  // case is "blocked" by the next, so the count expected is still 1 or 0.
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
      // add_run would create a conversation of its own. This run has to share the item's
      // conversation, and its query equals the item's prompt 'p'.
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
    // "blocked|" is 8 characters long, so the text from position 8 on is the metadata JSON.
    ASSERT_EQ(after.substr(0, 8), "blocked|") << after;
    auto meta = read_work_item_runtime_metadata(after.substr(8));
    ASSERT_TRUE(meta) << after;
    EXPECT_EQ(meta->latest_run_status, "failed");
    EXPECT_EQ(meta->latest_response_excerpt, kInterruptedRunError);
    // Both sides are optional: when the program died before writing a run row, the id must stay
    // empty.
    EXPECT_EQ(meta->latest_run_id, run);
    EXPECT_TRUE(meta->last_executed_at.has_value());
  }
}

// Starts the built program with `args` in the test folder; its standard output and its log
// (standard error) come back through `out_fd`.
pid_t spawn_program(const std::filesystem::path& dir, const std::string& model_url,
                    const std::vector<std::string>& args, int* out_fd) {
  int pipe_fds[2];
  // Both pipe ends close on exec, while the copies made by dup2 stay open as the child's output
  // and log. Once the parent has closed its write end too, the reader sees the end of the output
  // when the program is gone.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("OLLAMA_HOST", model_url.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "xdg").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KELVARIN_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    ::execv(KELVARIN_PATH, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  *out_fd = pipe_fds[0];
  // The caller must reap this process and close out_fd. The value is -1 when the pipe or the fork
  // failed, hence the checks for a pid above 0.
  return pid;
}

// Reads lines from `fd` until, for each prefix, a line has started with it; false at the end of
// the output.
bool read_until(int fd, std::vector<std::string> prefixes, std::string& seen) {
  // Reading goes through a duplicate, so fclose leaves the caller's descriptor open. The stream
  // may buffer more than the lines it returns, and that surplus is lost on closing; lines wanted
  // from one output therefore belong in one call.
  FILE* in = ::fdopen(::dup(fd), "r");
  char* line = nullptr;
  size_t size = 0;
  while (!prefixes.empty() && ::getline(&line, &size, in) > 0) {
    seen += line;
    // rfind with position 0 matches only at the start of the line. Found prefixes are dropped, so
    // their order in the output does not matter.
    std::erase_if(prefixes, [&](const std::string& p) { return std::string(line).rfind(p, 0) == 0; });
  }
  std::free(line);
  std::fclose(in);
  return prefixes.empty();
}
bool read_until(int fd, const std::string& prefix, std::string& seen) {
  return read_until(fd, std::vector<std::string>{prefix}, seen);
}

TEST_F(InterruptedRuns, RunOfAKilledProgramReadsFailedAfterTheNextStart) {
  engine();  // the database exists before the program starts
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}});

  int out = -1;
  const pid_t cli = spawn_program(dir_, server_.url(), {"hello"}, &out);
  ASSERT_GT(cli, 0);
  // A fatal failure inside the helper returns from the helper alone; this wrapper makes it end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(kill_once_the_model_is_asked(cli, out));
  int status = 0;
  auto left = runs();
  ASSERT_EQ(left.size(), 1u);
  // Confirms that the kill really left the row unfinished, so the later "failed" must come from
  // the second start.
  EXPECT_EQ(left[0].status, "running");
  EXPECT_EQ(left[0].user_query, "hello");

  const pid_t window = spawn_program(dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(window, 0);
  std::string seen;
  // Reading stops at this line, so the clean-up message checked below has to be printed before it.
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

// One API call to a program started with --serve, through its entry address (token as cookie).
struct ServedProgram {
  std::string origin;  // "http://k….localhost:port"
  std::string token;
  int port = 0;

  static std::optional<ServedProgram> from_output(const std::string& seen) {
    const std::string tag = "🔑 Open ";
    const size_t at = seen.find(tag);
    if (at == std::string::npos) return std::nullopt;
    const std::string url = seen.substr(at + tag.size(), seen.find('\n', at) - at - tag.size());
    const size_t auth = url.find("/auth?token=");
    if (auth == std::string::npos) return std::nullopt;
    ServedProgram p;
    p.origin = url.substr(0, auth);
    // "/auth?token=" is 12 characters long.
    p.token = url.substr(auth + 12);
    // The last colon is the one before the port; the first belongs to "http:".
    p.port = std::stoi(p.origin.substr(p.origin.rfind(':') + 1));
    return p;
  }
  Json call(const std::string& op, const Json& args) const {
    HttpRequest req;
    req.method = "POST";
    req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/" + op;
    req.headers = {{"Host", origin.substr(7)},
                   {"Content-Type", "application/json"},
                   {"Cookie", "kelvarin_token_" + std::to_string(port) + "=" + token}};
    req.body = args.dump();
    req.timeout = std::chrono::seconds(30);
    auto r = http_send(req);
    // A transport failure comes back as JSON too, so a caller's check for an expected key fails
    // and prints the reason.
    if (!r) return Json{{"transport_error", r.error().to_string()}};
    // With exceptions off, a body that is not JSON gives a discarded value, in which contains
    // finds nothing.
    return Json::parse(r->body, nullptr, false);
  }
};

TEST_F(InterruptedRuns, RunNowOfAKilledProgramLeavesRunAndWorkItemFailedAfterTheNextStart) {
  engine();
  const int64_t conversation = add_conversation();
  const int64_t item = add_work_item(conversation, "queued", std::nullopt);
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}, {"times", 100}});

  int out = -1;
  const pid_t first = spawn_program(dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(first, 0);
  std::string seen;
  // The address and the database's readiness come in either order.
  ASSERT_TRUE(
      read_until(out, std::vector<std::string>{"🔑 Open ", "✅ Database resource initialization successful!"}, seen))
      << seen;
  auto program = ServedProgram::from_output(seen);
  ASSERT_TRUE(program) << seen;
  const Json started = program->call("run_work_item", Json{{"work_item_id", std::to_string(item)}});
  // The reply arrives although the model's answer is held, so the run is still going when the
  // program is killed.
  ASSERT_TRUE(started.contains("job_id")) << started.dump();

  ASSERT_NO_FATAL_FAILURE(kill_once_the_model_is_asked(first, out));
  int status = 0;
  ASSERT_EQ(work_item(item).substr(0, 12), "in_progress|");

  const pid_t second = spawn_program(dir_, server_.url(), {"--serve"}, &out);
  ASSERT_GT(second, 0);
  // read_until appends, so the first start's output is cleared to let the check below see the
  // second start alone.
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
  // No WHERE is needed, since exactly one run was found above. The outer value tells whether the
  // query worked, the inner one whether there was a row.
  auto run_id = db().pool->with([](db::Connection& c) { return c.query_i64("SELECT id FROM execution_runs"); });
  ASSERT_TRUE(run_id && *run_id);
  EXPECT_EQ(meta->latest_run_id, **run_id);
  EXPECT_EQ(meta->latest_response_excerpt, kInterruptedRunError);
}

}  // namespace
}  // namespace kelvarin
