// Supervisor runs that reach the real desktop tool on an X server: a native fast path and a loop
// call, both under a trusted supervised session. Skipped without a display (run them through
// scripts/with_desktop.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/dispatcher/dispatch_fixture.h"
#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

// The desktop tool as the tool executor serves it; every other tool is scripted.
ScriptedTools::Behaviour real_os_tool() {
  // Hands on the stop token together with the input, so a stop request on the scripted call
  // reaches the real tool.
  return [](const Json& input, std::stop_token stop) { return run_os_tool(input, stop); };
}

}  // namespace

// Sends requests through the supervisor to a live os_tool, while model replies come from a script.
// SetUp first decides whether the test can run, then starts the base fixture, and only then
// registers the tool and the settings of the supervised session, which need the started base.
class DesktopSupervisorTest : public DispatchTest {
 protected:
  void SetUp() override {
    // An unset and an empty DISPLAY both skip. GTEST_SKIP returns from SetUp here, so the base
    // fixture is never started.
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display: run through scripts/with_desktop.sh";
    DispatchTest::SetUp();
    started_ = true;
    tmpdir_.emplace("TMPDIR", dir_.string());  // screenshots land in this test's folder
    add_supervisor("desktop", {{"os_tool"}});
    tools_.on("os_tool", real_os_tool());
    set("computer_supervision_mode", "trusted_auto_run");
    set("computer_session_state", "trusted_session");
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, and then there is no started base to take down.
    if (started_) DispatchTest::TearDown();
  }
  bool started_ = false;
  // Built before helper_ and destroyed after it, so the lock is held for the helper's whole life.
  // Both exist even in a skipped test, since members are built before SetUp.
  desktop_test::DesktopLock lock_;
  desktop_test::BuiltHelper helper_;
  std::optional<ScopedEnv> tmpdir_;
};

TEST_F(DesktopSupervisorTest, ScreenshotFastPath) {
  auto result = run("desktop", "take a screenshot of my desktop");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "completed");
  ASSERT_EQ(result->artifacts.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(result->artifacts[0])) << result->artifacts[0];
  EXPECT_TRUE(result->summary.starts_with("Captured a desktop screenshot at ")) << result->summary;
  EXPECT_EQ(event_types(), (std::vector<std::string>{"tool_started:running", "tool_completed:completed"}));
  EXPECT_EQ(get("computer_session_action_count"), "1");
  // No chat request means the fast path answered without asking the model.
  EXPECT_TRUE(server_.chat_requests().empty());
}

TEST_F(DesktopSupervisorTest, LoopCallReachesTheDesktopTool) {
  // The first reply asks for the tool call, the second ends the run once the result is in.
  script({R"({"tool":"os_tool","input":{"action":"list_processes"}})",
          R"({"status":"completed","summary":"Listed.","evidence":["processes"],"verified":true})"});
  auto result = run("desktop", "which programs use my cpu", "Report the busiest programs");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->summary, "Listed.");
  auto ev = events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[3].type, "tool_completed");
  EXPECT_EQ(ev[3].status, "completed") << ev[3].details;
  // Parsing without exceptions gives a discarded value for bad JSON, which the next check reports
  // together with the text.
  auto answer = Json::parse(ev[3].details, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << ev[3].details;
  EXPECT_EQ(answer["action"], "list_processes");
  EXPECT_TRUE(answer["total_processes"].is_number_integer());
  // The second prompt must carry the tool's answer back to the model.
  EXPECT_NE(prompts()[1].find("[RESULT for 'os_tool' ({\"action\":\"list_processes\"}):\n{"), std::string::npos);
}

TEST_F(DesktopSupervisorTest, ProgramExecutorServesTheDesktopTool) {
  SupervisorStep step;
  step.run_id = run_id_;
  step.domain = "desktop";
  step.step_text = "Executing fast-path request";
  step.query = "show my background tasks";
  step.progress = "Fast-path execution start.";
  // Passes {} where a test could supply its own executors, so os_tool is not served by tools_.
  auto result = run_domain_supervisor(*engine_, {}, sequence_, step);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "completed");
  EXPECT_TRUE(result->summary.starts_with("Observed ")) << result->summary;
  EXPECT_TRUE(tools_.calls().empty());  // the program's own executor ran it
  EXPECT_EQ(event_types(), (std::vector<std::string>{"tool_started:running", "tool_completed:completed"}));
}
