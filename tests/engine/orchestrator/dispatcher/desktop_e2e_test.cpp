// Supervisor runs that reach the real desktop tool on an X server: a native fast path and a loop
// call, both under a trusted supervised session. Skipped without a display (run them through
// scripts/with_desktop.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/orchestrator/dispatcher/dispatch_fixture.h"
#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

// The desktop tool as the tool executor serves it; every other tool is scripted.
ScriptedTools::Behaviour real_os_tool() {
  return [](const Json& input, std::stop_token stop) { return run_os_tool(input, stop); };
}

}  // namespace

class DesktopSupervisorTest : public DispatchTest {
 protected:
  void SetUp() override {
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
    if (started_) DispatchTest::TearDown();
  }
  bool started_ = false;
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
  EXPECT_TRUE(server_.chat_requests().empty());
}

TEST_F(DesktopSupervisorTest, LoopCallReachesTheDesktopTool) {
  script({R"({"tool":"os_tool","input":{"action":"list_processes"}})",
          R"({"status":"completed","summary":"Listed.","evidence":["processes"],"verified":true})"});
  auto result = run("desktop", "which programs use my cpu", "Report the busiest programs");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->summary, "Listed.");
  auto ev = events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[3].type, "tool_completed");
  EXPECT_EQ(ev[3].status, "completed") << ev[3].details;
  auto answer = Json::parse(ev[3].details, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << ev[3].details;
  EXPECT_EQ(answer["action"], "list_processes");
  EXPECT_TRUE(answer["total_processes"].is_number_integer());
  EXPECT_NE(prompts()[1].find("[RESULT for 'os_tool' ({\"action\":\"list_processes\"}):\n{"), std::string::npos);
}

TEST_F(DesktopSupervisorTest, ProgramExecutorServesTheDesktopTool) {
  SupervisorStep step;
  step.run_id = run_id_;
  step.domain = "desktop";
  step.step_text = "Executing fast-path request";
  step.query = "show my background tasks";
  step.progress = "Fast-path execution start.";
  auto result = run_domain_supervisor(*engine_, {}, sequence_, step);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "completed");
  EXPECT_TRUE(result->summary.starts_with("Observed ")) << result->summary;
  EXPECT_TRUE(tools_.calls().empty());  // the program's own executor ran it
  EXPECT_EQ(event_types(), (std::vector<std::string>{"tool_started:running", "tool_completed:completed"}));
}

// With an allowlist, a control the model asks for by its name is taken only from a window the
// list names. The list holds the button's name too ("Press Me"), since the gate checks a name as
// a target by itself: only the window that holds the control can refuse here.
TEST_F(DesktopSupervisorTest, ControlSearchRunsOnlyOnAnAllowedWindow) {
  using namespace desktop_test;
  TestWindow window;
  ASSERT_TRUE(window.ok()) << "the test window did not come up active and accessible";
  Child factory({"gtk3-widget-factory"});
  ASSERT_TRUE(eventually([&] { return x_active_pid() == factory.pid(); }, std::chrono::seconds(30)))
      << "gtk3-widget-factory did not come up";
  AtspiAccessible* factory_box = nullptr;
  ASSERT_TRUE(eventually([&] { return (factory_box = atspi_find(factory.pid(), ATSPI_ROLE_CHECK_BOX, "")); }));
  const bool factory_box_checked = atspi_has_state(factory_box, ATSPI_STATE_CHECKED);
  const std::string done = R"({"status":"completed","summary":"Done.","evidence":[],"verified":true})";
  const auto ask = [&](const std::string& allowlist, const std::string& input) {
    set("computer_supervision_allowlist", allowlist);
    EXPECT_TRUE(exec("DELETE FROM execution_events"));
    script({R"({"tool":"os_tool","input":)" + input + "}", done});
    auto result = run("desktop", "do the thing please", "Work the control");
    EXPECT_TRUE(result) << result.error().to_string();
  };
  const auto outcome = [&] {
    for (const auto& e : events())
      if (e.type == "tool_blocked" || e.type == "tool_completed") return e;
    return Event{};
  };

  // Our window active, the list naming the factory: the button is refused by our window's name.
  x_activate(window.pid());
  ASSERT_TRUE(eventually([&] { return x_active_pid() == window.pid(); }));
  ask("widget-factory\nPress Me", R"({"action":"invoke_element","name":"Press Me"})");
  EXPECT_EQ(outcome().type, "tool_blocked");
  EXPECT_EQ(outcome().message.rfind("The requested target 'Kelvarin Test Window (", 0), 0u) << outcome().message;
  EXPECT_EQ(get("computer_session_action_count"), "1");  // the search ran: counted before it did

  // The factory active, the list naming our window: its check box is passed over for ours.
  x_activate(factory.pid());
  ASSERT_TRUE(eventually([&] { return x_active_pid() == factory.pid(); }));
  ask("Kelvarin Test Window", R"({"action":"invoke_element","control_type":"CheckBox"})");
  EXPECT_EQ(outcome().type, "tool_completed");
  EXPECT_EQ(outcome().status, "completed") << outcome().details;
  // The first thing our window saw is that toggle: the refused button was never clicked.
  auto first = window.next_event([](const Json&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event"], "toggled") << *first;
  EXPECT_EQ(atspi_has_state(factory_box, ATSPI_STATE_CHECKED), factory_box_checked);

  // The same button call with the list naming our window clicks it.
  x_activate(window.pid());
  ASSERT_TRUE(eventually([&] { return x_active_pid() == window.pid(); }));
  ask("Kelvarin Test Window\nPress Me", R"({"action":"invoke_element","name":"Press Me"})");
  EXPECT_EQ(outcome().type, "tool_completed");
  EXPECT_EQ(outcome().status, "completed") << outcome().details;
  EXPECT_TRUE(window.next_event_named("clicked"));
  EXPECT_EQ(get("computer_session_action_count"), "3");
  g_object_unref(factory_box);
}
