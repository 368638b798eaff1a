// The real executable's entry: the launch line comes first in every face, and a window face
// without a display ends with an error status instead of hanging.
#include <gtest/gtest.h>

#include <filesystem>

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

// Every first argument that does not begin with "-", and "--info", reaches the command line; a
// shell that fails (here: the database path is a folder) gives one "Error: " line, after the log
// lines on standard error, and status 1.
TEST(EntryPoint, CommandLineFaceReportsTheShellError) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "entry_cli";
  std::filesystem::create_directories(dir / "kelvarin.db");
  const std::vector<std::vector<std::string>> cases = {{"info"}, {"--info"}, {"INFO"},
                                                       {""},     {"smoke"},  {"what", "is", "running"}};
  for (const auto& args : cases) {
    ProcessOptions options;
    options.argv = {KELVARIN_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = dir.string();
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"OLLAMA_HOST", "http://127.0.0.1:9"}};
    options.timeout = std::chrono::seconds(60);
    auto result = run_process(options);
    ASSERT_TRUE(result);
    const std::string& out = result->stdout_text;
    const std::string& err = result->stderr_text;
    EXPECT_EQ(out.rfind("📍 Kelvarin launched with args: [\"" KELVARIN_PATH "\", \"" + args[0] + "\"", 0), 0u) << out;
    EXPECT_NE(out.find("\n🖥️ Entering CLI mode...\n"), std::string::npos) << out;
    EXPECT_EQ(result->exit_code, 1) << out << err;
    // The log's lines come first on standard error; the error is its one "Error: " line, the last.
    const size_t at = err.find("Error: failed to connect to SQLite database");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
    EXPECT_EQ(err.find("Error: "), at) << err;
    EXPECT_EQ(err.find("Error: ", at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find('\n', at), err.size() - 1) << err;
  }
}

}  // namespace
}  // namespace kelvarin
