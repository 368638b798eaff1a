// Screenshot file names: UTC time to the millisecond, never shared between two captures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/tools/os_tool/screenshot_name.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin::os_tool;
namespace fs = std::filesystem;

TEST(ScreenshotName, UtcMillisecondsAndUniqueWithinOne) {
  const kelvarin::testing::TempDir tmp("kelvarin-shotname");
  const fs::path& dir = tmp.path();
  kelvarin::testing::ScopedEnv tz("TZ", "America/New_York");  // the local zone plays no part
  using namespace std::chrono;
  // 2025-03-14 09:15:02 UTC is 1741943702 seconds after the epoch.
  const system_clock::time_point at{seconds(1741943702) + microseconds(42900)};
  const system_clock::time_point late{seconds(1741943702) + microseconds(999900)};

  const auto first = claim_screenshot_path(dir.string(), at);
  const auto second = claim_screenshot_path(dir.string(), at);
  const auto third = claim_screenshot_path(dir.string(), late);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(fs::path(*first).filename(), "desktop-20250314-091502-042.png");
  EXPECT_EQ(fs::path(*second).filename(), "desktop-20250314-091502-042-1.png");
  EXPECT_EQ(fs::path(*third).filename(), "desktop-20250314-091502-999.png");
  EXPECT_TRUE(fs::exists(*second));

  EXPECT_FALSE(claim_screenshot_path((dir / "missing").string(), at));
}
