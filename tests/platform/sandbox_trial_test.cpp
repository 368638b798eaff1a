// The bubblewrap trial that decides whether the window's web process runs in its sandbox: each way
// it can end, with a stand-in program where the real bwrap's answer depends on the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/process_runner.h"
#include "platform/sandbox_trial.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace std::chrono_literals;

namespace {

// Writes a shell program into the temp directory and returns its full path. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before the mode is set
// and before anything runs the file; Linux refuses to execute a file still open for writing.
std::string script(const kelvarin::testing::TempWorkDir& dir, const std::string& name, const std::string& body) {
  auto path = (dir.path() / name).string();
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST(SandboxTrial, EachOutcomeSaysWhy) {
  kelvarin::testing::TempWorkDir dir;
  // An empty bwrap means no program was found, and an empty why means the sandbox can be used. The
  // "missing" path is never written, so that case fails at the start rather than at the exit code.
  struct Case {
    const char* name;
    std::optional<std::string> bwrap;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {"not installed", std::nullopt, "bubblewrap (bwrap) is not installed"},
      {"sandbox made", script(dir, "works", "exit 0"), std::nullopt},
      {"refused, with its reason",
       script(dir, "refuses", "echo 'bwrap: No permissions to create new namespace' >&2; exit 1"),
       "bwrap cannot make a sandbox on this machine: bwrap: No permissions to create new namespace"},
      {"refused, silently", script(dir, "silent", "exit 1"), "bwrap cannot make a sandbox on this machine"},
      {"cannot be started", (dir.path() / "missing").string(),
       "bwrap cannot be started: program not found: " + (dir.path() / "missing").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_sandbox_unavailable(c.bwrap, 10s), c.why) << c.name;
  }
}

TEST(SandboxTrial, ItsOwnArgumentsAndNoEnvironmentOfOurs) {
  kelvarin::testing::TempWorkDir dir;
  auto out = (dir.path() / "seen").string();
  setenv("KELVARIN_TRIAL_MARK", "leaked", 1);
  // The script's first echo truncates the file and its second appends, so line one holds the
  // arguments joined by spaces and line two the variable as the child saw it. An inherited
  // environment would give "mark=leaked".
  auto bwrap = script(dir, "record", "echo \"$@\" > " + out + "; echo \"mark=$KELVARIN_TRIAL_MARK\" >> " + out);
  EXPECT_EQ(web_sandbox_unavailable(bwrap, 10s), std::nullopt);
  unsetenv("KELVARIN_TRIAL_MARK");
  std::ifstream in(out);
  std::string args, mark;
  std::getline(in, args);
  std::getline(in, mark);
  EXPECT_EQ(args, "--ro-bind / / --dev /dev --proc /proc --unshare-all --die-with-parent true");
  EXPECT_EQ(mark, "mark=");
}

TEST(SandboxTrial, AHungTrialCountsAsRefusedAndIsEnded) {
  kelvarin::testing::TempWorkDir dir;
  // exec puts sleep in the shell's own process, so ending the started process leaves no sleeping
  // child behind.
  auto bwrap = script(dir, "hangs", "exec sleep 30");
  EXPECT_EQ(web_sandbox_unavailable(bwrap, 200ms),
            "bwrap cannot make a sandbox on this machine: no answer within 200 ms");
}
