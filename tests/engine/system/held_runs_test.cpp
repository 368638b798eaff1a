// A desktop request that the supervision holds for approval, or whose action the user stops, ends
// its run with that outcome ("awaiting_approval", "stopped") and a reply that says so: never
// "completed", whatever the model would say next, and no step after it runs.
#include <gtest/gtest.h>

#include <thread>

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "engine/run_fixture.h"
#include "engine/system/process_request.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kSupervisorTurn = "To use a tool, respond ONLY with JSON";
constexpr const char* kDone =
    R"({"status":"completed","summary":"Desktop step finished.","evidence":[],"verified":true})";

}  // namespace

class HeldRuns : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    const int64_t agent = add_agent("held runs operator", "desktop", "Works.");
    ASSERT_EQ(exec("INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT ?, id, ? FROM supervisors "
                   "WHERE domain = 'desktop'",
                   {next_id(db()), agent}),
              1);
    ASSERT_EQ(exec("INSERT INTO agent_tools (id, agent_id, tool_id) SELECT ?, ?, id FROM tools WHERE name = 'os_tool'",
                   {next_id(db()), agent}),
              1);
  }
  // The rows that close a step or a tool call, as "type:status".
  Strings closing_rows() {
    Strings out;
    for (const auto& e : trace())
      if (e.event_type.ends_with("_completed")) out.push_back(e.event_type + ":" + e.status);
    return out;
  }
  // The model routes to the desktop, asks for `call` once, then reports the step done. On a plan
  // the desktop is its one task.
  void script(const std::string& call, bool planned = false) {
    server_.clear_rules();
    const std::string route =
        planned ? R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"r"})"
                : R"({"route":"single_domain","domain":"desktop","personality_mode":"operator","reason":"r"})";
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "routing control layer"}, {"content", route}});
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", kSupervisorTurn}, {"content", call}, {"times", 1}});
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", kSupervisorTurn}, {"content", kDone}});
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "AVAILABLE DOMAINS"},
                          {"content", R"([{"domain":"desktop","task":"Type the greeting"}])"}});
  }
};

TEST_F(HeldRuns, AnActionHeldForApprovalEndsTheRunAwaitingApproval) {
  ASSERT_TRUE(start_approval_session(db()));
  script(R"({"tool":"os_tool","input":{"action":"launch","app":"gedit"}})");
  const std::string reply =
      process_request(engine(), add_conversation(), "please type the greeting on the desktop").reply;
  const auto all = runs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "awaiting_approval");
  EXPECT_EQ(all[0].final_response, reply);
  EXPECT_EQ(all[0].error_message, std::nullopt);  // nothing failed
  EXPECT_TRUE(reply.starts_with("Approval required before 'os_tool' can run.")) << reply;
  EXPECT_NE(reply.find("os_tool -> launch \"gedit\""), std::string::npos) << reply;
  for (const auto& e : trace()) EXPECT_NE(e.event_type, "run_completed");
  EXPECT_EQ(closing_rows(), Strings{}) << ::testing::PrintToString(trace_summary());
}

// On a plan the held step's row says it awaits approval: nothing of the run reads as done.
TEST_F(HeldRuns, AStepHeldOnAPlanEndsTheRunAwaitingApproval) {
  ASSERT_TRUE(start_approval_session(db()));
  script(R"({"tool":"os_tool","input":{"action":"launch","app":"gedit"}})", true);
  const std::string reply =
      process_request(engine(), add_conversation(), "greet the team in my editor, then thank them").reply;
  const auto all = runs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "awaiting_approval");
  EXPECT_TRUE(reply.starts_with("Approval required before 'os_tool' can run.")) << reply;
  EXPECT_EQ(closing_rows(), Strings{"micro_step_completed:awaiting_approval"})
      << ::testing::PrintToString(trace_summary());
}

TEST_F(HeldRuns, AnActionStoppedWhileItRunsEndsTheRunStopped) {
  ASSERT_TRUE(set_setting(db(), "computer_supervision_mode", "trusted_auto_run"));
  ASSERT_TRUE(start_trusted_session(db()));
  script(R"({"tool":"os_tool","input":{"action":"wait","milliseconds":30000}})");
  std::jthread stopper([&](std::stop_token done) {
    // Stop once the action has started (its trace event is written just before it runs).
    while (!done.stop_requested()) {
      for (const auto& e : trace())
        if (e.event_type == "tool_requested") {
          ASSERT_TRUE(emergency_stop_computer_session(db()));
          return;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string reply =
      process_request(engine(), add_conversation(), "please wait on the desktop for a while").reply;
  stopper.request_stop();
  stopper.join();
  const auto all = runs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "stopped");
  EXPECT_EQ(all[0].final_response, reply);
  EXPECT_TRUE(reply.starts_with("Emergency stop engaged while the desktop action ran; the action was stopped."))
      << reply;
  EXPECT_EQ(reply.find("Desktop step finished."), std::string::npos) << reply;
  EXPECT_EQ(closing_rows(), Strings{"tool_completed:stopped"}) << ::testing::PrintToString(trace_summary());
}
