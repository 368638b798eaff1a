// The real executable's entry: the launch line comes first in every face, and a window face
// without a display ends with an error status instead of hanging.
#include <gtest/gtest.h>

#include "platform/process_runner.h"

namespace kelvarin {
namespace {

TEST(EntryPoint, WindowFaceWithoutDisplayFailsClearly) {
  for (std::vector<std::string> argv : {std::vector<std::string>{KELVARIN_PATH}, {KELVARIN_PATH, "--smoke"}}) {
    ProcessOptions options;
    options.argv = argv;
    options.cwd = ::testing::TempDir();
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"OLLAMA_HOST", "http://127.0.0.1:9"}};
    options.timeout = std::chrono::seconds(60);
    auto result = run_process(options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 1) << result->stdout_text << result->stderr_text;
    std::string expected_line = "📍 Kelvarin launched with args: [\"" KELVARIN_PATH "\"";
    EXPECT_EQ(result->stdout_text.rfind(expected_line, 0), 0u) << result->stdout_text;
    EXPECT_EQ(result->stdout_text.find("Entering CLI mode"), std::string::npos);
    EXPECT_EQ(result->stderr_text,
              "Error: cannot open the window: no display is available (run with --serve to use a browser)\n");
  }
}

}  // namespace
}  // namespace kelvarin
