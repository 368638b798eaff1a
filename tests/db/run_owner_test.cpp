// Run owners: a process's owner lives exactly as long as the process holds it, a killed process's
// owner reads gone at once, an id another process holds is never taken again, and a file that
// cannot be used gives no owner.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/run_owner.h"
#include "support_lib/process_end.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::db {
namespace {

constexpr const char* kChildFlag = "KELVARIN_TEST_RUN_OWNER_CHILD";

TEST(RunOwner, LivesAsLongAsItIsHeld) {
  testing::TempWorkDir dir;
  EXPECT_FALSE(run_owner_alive("owners", 42));  // no file yet
  auto owner = RunOwner::hold("owners", [] { return int64_t{42}; });
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->id(), 42);
  EXPECT_TRUE(run_owner_alive("owners", 42));
  EXPECT_FALSE(run_owner_alive("owners", 41));
  EXPECT_FALSE(run_owner_alive("owners", 43));
  owner.reset();
  EXPECT_FALSE(run_owner_alive("owners", 42));
}

TEST(RunOwner, AnIdThatIsHeldIsNotTakenAgain) {
  testing::TempWorkDir dir;
  auto first = RunOwner::hold("owners", [] { return int64_t{7}; });
  ASSERT_TRUE(first);
  int64_t next = 6;
  auto second = RunOwner::hold("owners", [&] { return ++next; });  // 7, then 8
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id(), 8);
  EXPECT_FALSE(RunOwner::hold("owners", [] { return int64_t{7}; }));
}

TEST(RunOwner, AFileThatCannotBeUsedGivesNoOwner) {
  testing::TempWorkDir dir;
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(RunOwner::hold("folder", [] { return int64_t{1}; }));
  EXPECT_FALSE(RunOwner::hold("missing/owners", [] { return int64_t{1}; }));
}

// The child's part of the next test: holds an owner in the file the environment names, says so
// on the pipe beside it, and waits to be killed. Outside a child run there is nothing to do.
TEST(RunOwnerChild, HoldsAnOwnerUntilKilled) {
  const char* file = std::getenv(kChildFlag);
  if (!file) return;
  auto owner = RunOwner::hold(file, [] { return int64_t{1234}; });
  std::ofstream(std::string(file) + ".said") << (owner ? "held\n" : "refused\n") << std::flush;
  ::pause();
}

// Another process's owner: alive while it runs, gone the moment it is killed, whatever pid a
// later process gets.
TEST(RunOwner, AKilledProcessOwnerIsGone) {
  testing::TempWorkDir dir;
  const std::string file = (dir.path() / "owners").string();
  testing::FifoReader said(file + ".said");
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kChildFlag, file.c_str(), 1);
    ::execl("/proc/self/exe", "kelvarin_tests", "--gtest_filter=RunOwnerChild.*", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(said.line(std::chrono::seconds(30)), "held");
  EXPECT_TRUE(run_owner_alive(file, 1234));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(run_owner_alive(file, 1234));
}

}  // namespace
}  // namespace kelvarin::db
