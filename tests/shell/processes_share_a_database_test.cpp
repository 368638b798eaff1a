// Several programs on one database file (the window and command lines, or several command lines)
// draw row ids in turn: three processes answering 100 requests each at the same time lose no row
// to a UNIQUE failure. Each process is this test program again, running the command-line shell's
// request loop on the requests written to its input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "shell/cli_shell.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {
constexpr const char* kChildFlag = "KELVARIN_TEST_SHELL_CHILD";
}

// The child's part: the shell's request loop in the working directory it was started in. Outside
// a child run there is nothing to do.
TEST(ProcessesShareADatabaseChild, AnswersTheRequestsOfItsInput) {
  if (!std::getenv(kChildFlag)) return;
  auto shell = run_cli_shell({"kelvarin"});
  ASSERT_TRUE(shell) << shell.error().to_string();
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
      input += "exit\n";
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
  EXPECT_EQ(count("messages"), 2 * kProcesses * kRequests);  // each request and its answer
  EXPECT_EQ(count("execution_runs"), kProcesses * kRequests);
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE status = 'completed'"), kProcesses * kRequests);
  // every run kept its trace
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE id NOT IN (SELECT run_id FROM execution_events)"), 0);
}
