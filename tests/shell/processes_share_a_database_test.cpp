// Several programs on one database file (the window and command lines, or several command lines)
// draw row ids in turn: three processes answering 100 requests each at the same time lose no row
// to a UNIQUE failure. Each process is this test program again, running the command-line shell
// once for each request written to its input. And a model that names the database files
// as artifacts, while a command line and --serve write at once, makes neither lose a row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "shell/cli_shell.h"
#include "support_lib/built_program.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {
constexpr const char* kChildFlag = "KELVARIN_TEST_SHELL_CHILD";
}

// The child's part: one command line a request, in the working directory it was started in.
// Outside a child run there is nothing to do.
TEST(ProcessesShareADatabaseChild, AnswersTheRequestsOfItsInput) {
  if (!std::getenv(kChildFlag)) return;
  for (std::string request; std::getline(std::cin, request);) {
    auto shell = run_cli_shell({"kelvarin", request});
    ASSERT_TRUE(shell) << shell.error().to_string();
  }
}

class ProcessesShareADatabase : public EngineTest {};

TEST_F(ProcessesShareADatabase, ThreeProcessesMakingAHundredRequestsEachLoseNoRow) {
  constexpr int kProcesses = 3, kRequests = 100;
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "pong"}});
  engine();  // the file exists and is migrated before the processes start
  std::vector<std::future<Result<ProcessResult>>> processes;
  for (int p = 0; p < kProcesses; ++p) {
    processes.push_back(std::async(std::launch::async, [this, p] {
      std::string input;
      // Short greetings take direct chat: one model call per request keeps the run fast.
      for (int i = 0; i < kRequests; ++i) input += "hi " + std::to_string(p) + "-" + std::to_string(i) + "\n";
      ProcessOptions o;
      o.argv = {"/proc/self/exe", "--gtest_filter=ProcessesShareADatabaseChild.AnswersTheRequestsOfItsInput"};
      o.cwd = dir_.string();
      o.env = {{"OLLAMA_HOST", server_.url()}, {"XDG_RUNTIME_DIR", (dir_ / "xdg").string()}, {kChildFlag, "1"}};
      o.timeout = std::chrono::seconds(300);
      o.stdin_data = std::move(input);
      return run_process(o);
    }));
  }
  for (auto& f : processes) {
    auto r = f.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0) << r->stdout_text.substr(r->stdout_text.size() > 3000 ? r->stdout_text.size() - 3000
                                                                                     : 0);
    EXPECT_EQ(r->stderr_text.find("UNIQUE"), std::string::npos) << r->stderr_text.substr(0, 2000);
  }
  EXPECT_EQ(count("execution_runs"), kProcesses * kRequests);
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE status = 'completed'"), kProcesses * kRequests);
  // every run kept its trace
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE id NOT IN (SELECT run_id FROM execution_events)"), 0);
}

// Reading a database file and closing it would release every lock its process holds on it; the
// other process, finding itself alone, would then checkpoint the write-ahead log and take it away
// from under the first one's later writes. The named files are kept as text artifacts, never read.
TEST_F(ProcessesShareADatabase, ArtifactsNamingTheDatabaseFilesLoseNoRow) {
  constexpr int kRounds = 4;
  engine();
  clear_catalogue();
  add_agent("Router", "orchestrator", "ROUTER RULES");
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"contains", "routing control layer"},
                        {"content", R"({"route":"single_domain","domain":"office","personality_mode":"operator",)"
                                    R"("reason":"r"})"}});
  const int64_t office = add_supervisor("office", std::nullopt);
  exec("UPDATE supervisors SET instructions = 'OFFICE SUPERVISOR RULES' WHERE id = ?", {office});
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"contains", "OFFICE SUPERVISOR RULES"},
                        {"content", R"({"status":"completed","summary":"Saved.","evidence":[],)"
                                    R"("artifacts":["kelvarin.db","./kelvarin.db-wal","kelvarin.db-shm"]})"}});
  // No connection of this test's own: it would keep the others from thinking themselves alone.
  engine_.reset();

  int out = -1;
  pid_t served = 0;
  std::string seen;
  auto program = ServedProgram::start(KELVARIN_PATH, dir_, server_.url(), &served, &out, seen);
  ASSERT_TRUE(program) << seen;
  for (int round = 0; round < kRounds; ++round) {
    const Json started =
        program->send_chat("Prepare the quarterly office report number " + std::to_string(round), false);
    ASSERT_TRUE(started.contains("job_id")) << started.dump();
    auto cli = run_built_program({"Prepare the yearly office report number " + std::to_string(round)});
    ASSERT_TRUE(cli);
    EXPECT_EQ(cli->exit_code, 0) << cli->stderr_text;
    const Json job = program->await_job(started["job_id"], std::chrono::seconds(60));
    EXPECT_EQ(job.value("state", ""), "completed") << job.dump();
  }
  ::kill(served, SIGTERM);
  int status = 0;
  ::waitpid(served, &status, 0);
  ::close(out);

  EXPECT_EQ(count("execution_runs"), 2 * kRounds);
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE status = 'completed'"), 2 * kRounds);
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE id NOT IN (SELECT run_id FROM execution_events)"), 0);
  EXPECT_EQ(count("conversations"), kRounds + 1);  // one per chat, and the command line's
  EXPECT_EQ(count("messages"), 2 * kRounds);
  EXPECT_EQ(count("artifacts"), 3 * 2 * kRounds);
  EXPECT_EQ(exec("UPDATE artifacts SET kind = kind WHERE file_path IS NOT NULL"), 0);
}
