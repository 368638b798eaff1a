// The command line stopped in the middle of a tool: SIGINT or SIGTERM ends the run "failed" as a
// stopped run, ends the tool (which sees the stop), says so on standard error and ends the program
// by that signal; after SIGKILL of the command line or of --serve the tool dies with it, and the
// run reads failed at the next start. The tool is a Python script that holds a loopback
// connection while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/interrupted_runs.h"
#include "engine/run_fixture.h"
#include "support_lib/built_program.h"
#include "support_lib/process_end.h"

namespace kelvarin {
namespace {

using testing::EngineTest;

// Says "started", then "finished" a minute later; a stop (SIGTERM) makes it say "stopped".
constexpr const char* kSlowTool = R"(import signal, socket, sys, time
line = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
def stopped(*_):
    line.sendall(b"stopped\n")
    sys.exit(1)
signal.signal(signal.SIGTERM, stopped)
line.sendall(b"started\n")
time.sleep(60)
line.sendall(b"finished\n")
)";

class CliSignals : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
    // The request's keyword leads to a supervisor whose one agent has the slow tool.
    const int64_t supervisor = add_supervisor("office", std::string("slowjob"));
    exec("UPDATE supervisors SET instructions = 'OFFICE SUPERVISOR RULES' WHERE id = ?", {supervisor});
    const int64_t agent = add_agent("Office agent", "office", "i");
    const int64_t tool = next_id(db());
    exec("INSERT INTO tools (id, name, description, language, code) VALUES (?, 'slow_tool', 'Waits.', 'python', ?)",
         {tool, std::string(kSlowTool)});
    link(supervisor, agent, tool);
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "OFFICE SUPERVISOR RULES"},
                          {"content", R"({"tool":"slow_tool","input":")" + std::to_string(line_.port()) + R"("})"},
                          {"times", 1}});
  }
  //! Starts `kelvarin slowjob now` and waits for its tool to start; the program's output in `out`.
  pid_t start_until_the_tool_runs(int* out) {
    const pid_t program = testing::spawn_program(KELVARIN_PATH, dir_, server_.url(), {"slowjob now"}, out);
    EXPECT_GT(program, 0);
    EXPECT_EQ(line_.first_line(std::chrono::seconds(60)), "started") << "the tool never ran";
    return program;
  }
  //! Everything left of the program's output, up to its end.
  static std::string rest_of(int out) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out);
    return text;
  }
  //! SIGKILL of `program` (its output on `out`): the tool it started dies with it, unheard.
  void expect_the_tool_dies_with(pid_t program, int out, const char* what) {
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    rest_of(out);
    const auto said = line_.until_closed(std::chrono::seconds(10));
    ASSERT_TRUE(said) << "the tool outlived the " << what;
    EXPECT_EQ(*said, "");  // killed: neither stopped nor finished
  }

  testing::LifeLine line_;
  testing::ScopedEnv python_{"KELVARIN_PYTHON", "/usr/bin/python3"};
};

class CliStopSignal : public CliSignals, public ::testing::WithParamInterface<int> {};

TEST_P(CliStopSignal, EndsTheRunFailedAndTheToolWithIt) {
  const int signal = GetParam();
  int out = -1;
  const pid_t program = start_until_the_tool_runs(&out);
  ASSERT_EQ(::kill(program, signal), 0);

  // The tool was told to stop and ended, long before its minute was up.
  const auto said = line_.until_closed(std::chrono::seconds(30));
  ASSERT_TRUE(said) << "the tool outlived the stop";
  EXPECT_EQ(*said, "stopped\n");
  const std::string printed = rest_of(out);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << printed;
  const std::string name = std::string("SIG") + ::sigabbrev_np(signal);
  EXPECT_NE(printed.find("⛔ " + name + ": stopping the run..."), std::string::npos) << printed;
  EXPECT_NE(printed.find(std::string("⛔ The run ended \"failed\": ") + kInterruptedRunError), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("FINAL RESULT"), std::string::npos) << printed;

  const auto after = runs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].status, "failed");
  EXPECT_EQ(after[0].error_message, kInterruptedRunError);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + ::sigabbrev_np(info.param);
                         });

// SIGKILL leaves the program no say: the tool dies with it all the same, and the run, left
// "running" by a process that is gone, reads failed once the folder is opened again.
TEST_F(CliSignals, KillingTheProgramKillsTheTool) {
  int out = -1;
  const pid_t program = start_until_the_tool_runs(&out);
  ASSERT_NO_FATAL_FAILURE(expect_the_tool_dies_with(program, out, "program"));
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].status, "running");
  auto ended = fail_interrupted_runs(db());
  ASSERT_TRUE(ended) << ended.error().to_string();
  EXPECT_EQ(ended->execution_runs, 1);
  EXPECT_EQ(runs()[0].error_message, kInterruptedRunError);
}

// The same for --serve: a chat's tool, started by the server's job, dies with the server.
TEST_F(CliSignals, KillingTheServerKillsTheTool) {
  int out = -1;
  pid_t served = 0;
  std::string seen;
  auto program = testing::ServedProgram::start(KELVARIN_PATH, dir_, server_.url(), &served, &out, seen);
  ASSERT_TRUE(program) << seen;
  const Json started = program->send_chat("slowjob now", false);
  ASSERT_TRUE(started.contains("job_id")) << started.dump();
  ASSERT_EQ(line_.first_line(std::chrono::seconds(60)), "started") << "the tool never ran";
  expect_the_tool_dies_with(served, out, "server");
}

}  // namespace
}  // namespace kelvarin
