// The process runner: argument vectors, both streams, exit codes, stdin closed, detached starts,
// and time-outs that end the whole process group; on the program's way out, no child stays, and
// when the program is killed (SIGKILL), its children and theirs die with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process_runner.h"
#include "support_lib/process_end.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

namespace {
constexpr const char* kChildFlag = "KELVARIN_TEST_RUNNER_CHILD";
}

TEST(ProcessRunner, CollectsBothStreamsAndExitCode) {
  auto r = run_process({.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "out\n");
  EXPECT_EQ(r->stderr_text, "err\n");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->success());
}

TEST(ProcessRunner, ArgumentsAreNeverInterpretedByAShell) {
  auto r = run_process({.argv = {"printf", "%s|", "a b", "$(id)", ";rm -rf x"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "a b|$(id)|;rm -rf x|");
}

TEST(ProcessRunner, StdinIsClosedUnlessGiven) {
  auto closed = run_process({.argv = {"cat"}, .timeout = std::chrono::milliseconds(5000)});
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->success());
  EXPECT_EQ(closed->stdout_text, "");
  auto fed = run_process({.argv = {"cat"}, .stdin_data = std::string("héllo")});
  EXPECT_EQ(fed->stdout_text, "héllo");
}

TEST(ProcessRunner, TimeOutKillsTheWholeGroup) {
  kelvarin::testing::TempWorkDir dir;
  // The child starts a grandchild that would write a file after the time-out.
  auto r = run_process(
      {.argv = {"sh", "-c", "(sleep 2; touch late) & echo $!; sleep 30"}, .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  const int grandchild = std::stoi(r->stdout_text);
  // The grandchild was killed with the group: signal 0 finds no such process (or a zombie
  // reaped by init shortly after).
  for (int i = 0; i < 100 && ::kill(grandchild, 0) == 0; ++i) ::usleep(20000);
  EXPECT_NE(::kill(grandchild, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "late"));
}

// The program ends while children run without a limit: every group is killed, and the runs return.
TEST(ProcessRunner, ChildrenEndWithTheProgram) {
  std::vector<std::thread> runs;
  std::atomic<int> started{0}, killed{0};
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&] {
      auto r = run_process({.argv = {"sh", "-c", "echo up; sleep 30 & sleep 30"}});
      if (r && r->term_signal == SIGKILL) ++killed;
    });
  }
  // Both groups exist once their shells are running; the runner records them before that. A
  // shell's fork for "sleep 30 &" shows the same command line until it runs sleep, so count
  // process groups, not processes.
  for (int i = 0; i < 500 && started < 2; ++i) {
    std::set<std::string> groups;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      const std::string args((std::istreambuf_iterator<char>(in)), {});
      if (args.find("echo up; sleep 30 & sleep 30") == std::string::npos) continue;
      // /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
      std::ifstream stat_file(entry.path() / "stat");
      const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
      const auto after_comm = stat.rfind(')');
      if (after_comm == std::string::npos) continue;
      std::istringstream fields(stat.substr(after_comm + 1));
      std::string state, ppid, pgrp;
      if (fields >> state >> ppid >> pgrp) groups.insert(pgrp);
    }
    started = static_cast<int>(groups.size());
    if (started < 2) ::usleep(10000);
  }
  ASSERT_EQ(started, 2);
  end_running_children();
  for (auto& t : runs) t.join();
  EXPECT_EQ(killed, 2);
}

// Children run under a reaper that leads their group: how the child ended is what the run reads.
TEST(ProcessRunner, TheChildsEndIsReadAsItIs) {
  struct Case {
    const char* script;
    int exit_code, term_signal;
  };
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
      {"ulimit -c 0; kill -SEGV $$", -1, SIGSEGV},
  };
  for (const auto& c : cases) {
    auto r = run_process({.argv = {"sh", "-c", c.script}});
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r->term_signal, c.term_signal) << c.script;
  }
}

// The reaper starts the child: "/proc/self/exe" must still name this program, not the reaper.
TEST(ProcessRunner, ProcSelfNamesThisProgram) {
  auto r = run_process({.argv = {"/proc/self/exe", "--gtest_list_tests", "--gtest_filter=ProcessRunner.ProcSelf*"}});
  ASSERT_TRUE(r);
  EXPECT_NE(r->stdout_text.find("ProcessRunner.\n  ProcSelfNamesThisProgram\n"), std::string::npos) << r->stdout_text;
}

TEST(ProcessRunner, AFileThatCannotBeExecutedIsAnError) {
  kelvarin::testing::TempWorkDir dir;
  std::ofstream("no-format") << "\x7f not a program\n";
  std::filesystem::permissions("no-format", std::filesystem::perms::owner_all);
  auto r = run_process({.argv = {"./no-format"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "failed to start ./no-format: Exec format error");
}

// The child's part of the next test: a run whose shell starts a background process; the shell
// writes both pids to the pipe named in the environment, then both wait. Outside a child run
// there is nothing to do.
TEST(ProcessRunnerChild, RunsAShellWithABackgroundProcess) {
  const char* pids = std::getenv(kChildFlag);
  if (!pids) return;
  (void)run_process({.argv = {"sh", "-c", "sleep 60 & echo $$ $! > \"$1\"; wait", "sh", pids}});
}

// The program is killed while its run goes on: the run's child and the child's own background
// process die with it.
TEST(ProcessRunner, ChildrenDieWhenTheProgramIsKilled) {
  kelvarin::testing::TempWorkDir dir;
  kelvarin::testing::FifoReader pids(dir.path() / "pids");
  const pid_t program = ::fork();
  if (program == 0) {
    ::setenv(kChildFlag, (dir.path() / "pids").c_str(), 1);
    ::execl("/proc/self/exe", "kelvarin_tests", "--gtest_filter=ProcessRunnerChild.*", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(program, 0);
  const auto line = pids.line(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "the child run never started";
  std::istringstream fields(*line);
  pid_t shell = 0, background = 0;
  ASSERT_TRUE(fields >> shell >> background) << *line;

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(kelvarin::testing::await_process_end(shell, std::chrono::seconds(10)));
  EXPECT_TRUE(kelvarin::testing::await_process_end(background, std::chrono::seconds(10)));
}

TEST(ProcessRunner, StopTokenEndsTheRun) {
  std::stop_source stop;
  stop.request_stop();
  auto r = run_process({.argv = {"sleep", "30"}, .stop = stop.get_token()});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->stopped);
}

// A child that closes both streams and runs on is still bound by the time-out and the stop request.
TEST(ProcessRunner, LimitsHoldAfterTheChildClosesItsStreams) {
  kelvarin::testing::TempWorkDir dir;
  const std::vector<std::string> quiet = {"sh", "-c", "exec >/dev/null 2>&1; touch closed; sleep 30"};
  auto timed = run_process({.argv = quiet, .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(timed);
  EXPECT_TRUE(timed->timed_out);
  EXPECT_FALSE(timed->success());

  std::filesystem::remove("closed");
  std::stop_source stop;
  std::thread stopper([&] {
    while (!std::filesystem::exists(dir.path() / "closed")) ::usleep(5000);
    stop.request_stop();
  });
  auto stopped = run_process({.argv = quiet, .stop = stop.get_token()});
  stopper.join();
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->stopped);
  EXPECT_FALSE(stopped->success());
}

TEST(ProcessRunner, MissingProgramIsAnError) {
  auto r = run_process({.argv = {"no-such-program-kelvarin"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "program not found: no-such-program-kelvarin");
}

TEST(ProcessRunner, EnvironmentAndWorkingDirectory) {
  kelvarin::testing::TempWorkDir dir;
  std::filesystem::create_directory("sub");
  auto r = run_process({.argv = {"sh", "-c", "pwd; echo $KELVARIN_X"},
                        .cwd = (dir.path() / "sub").string(),
                        .env = {{"KELVARIN_X", "y"}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, (dir.path() / "sub").string() + "\ny\n");
}

TEST(ProcessRunner, ClosedEnvironmentPassesOnlyWhatIsGiven) {
  kelvarin::testing::ScopedEnv ours("KELVARIN_OURS", "secret");
  auto r = run_process({.argv = {"/usr/bin/env"}, .env = {{"ONLY", "1"}}, .inherit_env = false});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->stdout_text, "ONLY=1\n");
}

TEST(ProcessRunner, OutputBeyondTheCapIsDroppedAndFlagged) {
  struct Case {
    const char* script;
    size_t cap;
    std::string out;
    bool out_cut, err_cut;
  };
  const Case cases[] = {
      {"printf 12345", 5, "12345", false, false},  // exactly the cap: nothing dropped
      {"printf 123456", 5, "12345", true, false},
      {"printf 12; printf abcdef >&2", 4, "12", false, true},
  };
  for (const auto& c : cases) {
    auto r = run_process({.argv = {"sh", "-c", c.script}, .max_output_bytes = c.cap});
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->stdout_text, c.out) << c.script;
    EXPECT_EQ(r->stdout_truncated, c.out_cut) << c.script;
    EXPECT_EQ(r->stderr_truncated, c.err_cut) << c.script;
  }
}

TEST(ProcessRunner, DetachedProgramsReportAQuickExitAndAreOtherwiseLeftRunning) {
  kelvarin::testing::TempWorkDir dir;
  struct Case {
    const char* script;
    std::chrono::milliseconds wait;
    bool new_session;
    bool running;
    int exit_code;
  };
  const Case cases[] = {
      {"exit 0", std::chrono::milliseconds(5000), false, false, 0},
      {"exit 4", std::chrono::milliseconds(5000), false, false, 4},
      {"kill -9 $$", std::chrono::milliseconds(5000), true, false, -1},
      {"echo $$ > pid; exec sleep 30", std::chrono::milliseconds(200), false, true, 0},
      {"echo $$ > pid; exec sleep 30", std::chrono::milliseconds(0), true, true, 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("pid");
    const auto started = std::chrono::steady_clock::now();
    auto r = run_process(
        {.argv = {"sh", "-c", c.script}, .detach = true, .detach_wait = c.wait, .new_session = c.new_session});
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->running, c.running) << c.script;
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    // A quick exit is seen at once, not after the whole wait.
    if (!c.running) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, c.wait) << c.script;
      continue;
    }
    int pid = 0;
    for (int i = 0; i < 200 && !pid; ++i) {
      std::ifstream("pid") >> pid;
      if (!pid) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pid, r->pid) << c.script;
    EXPECT_EQ(::kill(pid, 0), 0) << c.script;  // left running, never killed
    // Its own session when asked for, else only its own process group.
    EXPECT_EQ(::getsid(pid) == pid, c.new_session) << c.script;
    EXPECT_EQ(::getpgid(pid), pid) << c.script;
    ::kill(pid, SIGKILL);
  }
}
