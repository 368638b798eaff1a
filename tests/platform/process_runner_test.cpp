// The process runner: argument vectors, both streams, exit codes, stdin closed, and time-outs
// that end the whole process group.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process_runner.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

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
  auto r = run_process({.argv = {"sh", "-c", "(sleep 2; touch late) & echo $!; sleep 30"},
                        .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  const int grandchild = std::stoi(r->stdout_text);
  // The grandchild was killed with the group: signal 0 finds no such process (or a zombie
  // reaped by init shortly after).
  for (int i = 0; i < 100 && ::kill(grandchild, 0) == 0; ++i) ::usleep(20000);
  EXPECT_NE(::kill(grandchild, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "late"));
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
  auto r = run_process({.argv = {"sh", "-c", "pwd; echo $KELVARIN_X"}, .cwd = (dir.path() / "sub").string(),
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
