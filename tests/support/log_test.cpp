// The logger: which lines pass each level, and a sink put in place and taken back.
#include <gtest/gtest.h>

#include "support/log.h"
#include "support_lib/log_capture.h"

namespace kelvarin {
namespace {

TEST(Log, EachLevelPassesItselfAndWhatIsMoreSevere) {
  const struct {
    log::Level level;
    const char* expected;
  } cases[] = {
      {log::Level::kDebug, "d 1\ni 2\nw 3\ne 4\n"},
      {log::Level::kInfo, "i 2\nw 3\ne 4\n"},
      {log::Level::kWarn, "w 3\ne 4\n"},
      {log::Level::kError, "e 4\n"},
  };
  for (const auto& c : cases) {
    // The capture lives for one pass only, so every row starts with no lines and at its own level,
    // and the level before it returns afterwards.
    testing::LogCapture logged(c.level);
    log::debug("d {}", 1);
    log::info("i {}", 2);
    log::warn("w {}", 3);
    log::error("e {}", 4);
    EXPECT_EQ(logged.text(), c.expected) << static_cast<int>(c.level);
  }
}

TEST(Log, ACaptureGivesBackTheSinkAndLevelItReplaced) {
  testing::LogCapture outer(log::Level::kWarn);
  {
    testing::LogCapture inner(log::Level::kDebug);
    // The newest sink takes the line, so nothing of it may turn up in the outer text checked at
    // the end.
    log::debug("inner only");
    EXPECT_EQ(inner.text(), "inner only\n");
  }
  // With the inner capture gone the threshold is kWarn again: the info line is dropped and the
  // warning lands in the outer capture.
  EXPECT_EQ(log::level(), log::Level::kWarn);
  log::info("dropped");
  log::warn("outer {}", "again");
  EXPECT_EQ(outer.text(), "outer again\n");
}

}  // namespace
}  // namespace kelvarin
