// Every test must leave the environment, the working directory and the umask as it found them:
// when the whole suite runs in one process, a test after it would otherwise run in the changed
// process. CTest runs each case alone and never sees such a leftover, so each test is checked as
// it ends, and fails there, naming what it left changed.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support_lib/process_state.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::testing {
namespace {

void expect_unchanged_since(const ProcessState& before, const std::string& test_name) {
  const auto changes = process_state_changes(before, current_process_state());
  if (changes.empty()) return;
  std::string text;
  for (const auto& c : changes) text += "\n  " + c;
  ADD_FAILURE() << test_name << " left the process changed for the tests after it (undo it when the test ends, e.g. "
                << "with ScopedEnv or ScopedCurrentPath from support_lib/temp_dir.h):" << text;
}

// Runs after the fixture is gone, and before the test's result is printed, so a failure here
// counts against the test that left the change.
class LeftoverStateCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { before_ = current_process_state(); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    expect_unchanged_since(before_, std::string(test.test_suite_name()) + "." + test.name());
  }
  ProcessState before_;
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverStateCheck);
  return true;
}();

TEST(ProcessState, ScopedChangesAreSeenThenUndone) {
  TempWorkDir dir;
  ScopedEnv changed_var("KELVARIN_PROBE_CHANGED", "old"), removed_var("KELVARIN_PROBE_REMOVED", "here");
  ScopedUmask start_mask(022);
  const ProcessState before = current_process_state();
  {
    ScopedEnv added("KELVARIN_PROBE_ADDED", "new");
    ScopedEnv changed("KELVARIN_PROBE_CHANGED");
    changed.set("new");
    ScopedEnv removed("KELVARIN_PROBE_REMOVED", std::nullopt);
    ScopedCurrentPath cwd("/");
    ScopedUmask mask(077);
    EXPECT_THAT(process_state_changes(before, current_process_state()),
                ::testing::ElementsAre("KELVARIN_PROBE_CHANGED was 'old' and is now 'new'",
                                       "KELVARIN_PROBE_REMOVED was 'here' and is now unset",
                                       "KELVARIN_PROBE_ADDED was unset and is now 'new'",
                                       "the working directory was '" + dir.path().string() + "' and is now '/'",
                                       "the umask was 0022 and is now 0077"));
    EXPECT_NONFATAL_FAILURE(expect_unchanged_since(before, "Some.Test"),
                            "Some.Test left the process changed for the tests after it");
  }
  EXPECT_THAT(process_state_changes(before, current_process_state()), ::testing::IsEmpty());
  EXPECT_EQ(current_process_state().environment, before.environment);
}

}  // namespace
}  // namespace kelvarin::testing
