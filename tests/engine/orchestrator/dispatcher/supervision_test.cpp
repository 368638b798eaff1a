// Computer supervision inside supervisor runs: every mode and session state for a loop call, the
// approval that ends the run and its one-time use, and the native fast paths under the same gate.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "backend/desktop_acting.h"
#include "engine/orchestrator/dispatcher/dispatch_fixture.h"
#include "engine/orchestrator/dispatcher/computer_gate.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/allowlist_refusal.h"
#include "engine/orchestrator/dispatcher/native_fast_paths.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;
using kelvarin::dispatcher::kFastPathStepText;

namespace {

constexpr const char* kFinal = R"({"status":"completed","summary":"Reported.","evidence":[],"verified":false})";
constexpr const char* kCall = R"({"tool":"os_tool","input":{"action":"list_windows"}})";
constexpr const char* kGoal = "do the thing please";

std::string rfc3339_ago(std::chrono::seconds ago) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

struct ModeCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> settings;
  bool runs;
  std::string refusal;  // the "tool_blocked" message when the call is refused
};

}  // namespace

class SupervisionTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    add_supervisor("desktop", {{"os_tool"}});
    tools_.answer("os_tool", R"({"action":"list_windows","windows":[]})");
  }
  std::optional<Event> blocked_event() {
    for (auto& e : events())
      if (e.type == "tool_blocked") return e;
    return std::nullopt;
  }
};

TEST_F(SupervisionTest, LoopCallUnderEachModeAndState) {
  const std::string trusted_mode = "trusted_auto_run", trusted_state = "trusted_session";
  const ModeCase cases[] = {
      {"trusted", {{"computer_supervision_mode", trusted_mode}, {"computer_session_state", trusted_state}}, true, ""},
      {"observe",
       {{"computer_supervision_mode", "observe_only"}, {"computer_session_state", trusted_state}},
       false,
       "Computer supervision is currently observe-only. Propose the next action, but do not execute it."},
      {"observing state",
       {{"computer_supervision_mode", trusted_mode}, {"computer_session_state", "observing"}},
       false,
       "Computer supervision is currently observe-only. Propose the next action, but do not execute it."},
      {"idle",
       {},
       false,
       "No supervised computer session is active. Start an approval or trusted session from Computer Control before "
       "running desktop actions."},
      {"paused",
       {{"computer_supervision_mode", trusted_mode}, {"computer_session_state", "paused"}},
       false,
       "Computer supervision is paused. Resume the session in Computer Control before continuing."},
      {"stopped",
       {{"computer_supervision_mode", trusted_mode}, {"computer_session_state", "emergency_stopped"}},
       false,
       "Computer supervision is in emergency stop. Reset the session in Computer Control before any desktop action "
       "can continue."},
      {"limit reached",
       {{"computer_supervision_mode", trusted_mode},
        {"computer_session_state", trusted_state},
        {"computer_supervision_max_actions", "3"},
        {"computer_session_action_count", "3"}},
       false,
       "Computer supervision hit the per-session action limit (3). Start a fresh session or raise the limit before "
       "continuing."},
      {"session timed out",
       {{"computer_supervision_mode", trusted_mode},
        {"computer_session_state", trusted_state},
        {"computer_session_started_at", rfc3339_ago(std::chrono::hours(1))}},
       false,
       "Computer supervision timed out after 600000 ms. Start a fresh session before continuing."},
      {"allowlist",
       {{"computer_supervision_mode", trusted_mode},
        {"computer_session_state", trusted_state},
        {"computer_supervision_allowlist", "notepad"}},
       true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(exec("DELETE FROM execution_events"));
    for (const char* key :
         {"computer_supervision_mode", "computer_session_state", "computer_supervision_max_actions",
          "computer_session_action_count", "computer_session_started_at", "computer_supervision_allowlist"})
      ASSERT_TRUE(exec("DELETE FROM settings WHERE key = ?", {std::string(key)}));
    for (const auto& [key, value] : c.settings) set(key, value);
    const size_t calls_before = tools_.calls().size();
    sequence_ = 1;
    server_.clear_rules();
    const size_t asked_before = server_.chat_requests().size();
    script({kCall, kFinal});

    auto result = run("desktop", kGoal, "Inspect the windows");
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(tools_.calls().size() - calls_before, c.runs ? 1u : 0u);
    auto blocked = blocked_event();
    // Only the model can act on observe-only (it proposes instead); a stop, a pause, a missing
    // session, a spent limit or a time-out hold for any call, so the run ends with that reason.
    const bool ends = !c.runs && c.refusal.find("observe-only") == std::string::npos;
    if (ends) {
      EXPECT_EQ(result->status, "blocked");
      EXPECT_EQ(result->summary, c.refusal);
      EXPECT_EQ(result->error, c.refusal);
      ASSERT_TRUE(blocked);
      EXPECT_EQ(blocked->message, c.refusal);
      EXPECT_EQ(server_.chat_requests().size() - asked_before, 1u);  // the model is not asked again
      continue;
    }
    EXPECT_EQ(result->summary, "Reported.");
    if (c.runs) {
      EXPECT_FALSE(blocked);
      EXPECT_EQ(get("computer_session_action_count"), "1");
      EXPECT_EQ(get("computer_session_note"),
                "Executed computer action 1.\nTool: os_tool\nAction: os_tool -> list_windows");
    } else {
      ASSERT_TRUE(blocked);
      EXPECT_EQ(blocked->message, c.refusal);
      EXPECT_EQ(blocked->details, R"({"action":"list_windows"})");
      EXPECT_EQ(blocked->tool, "os_tool");
      EXPECT_TRUE(prompts().back().ends_with("[SYSTEM OVERRIDE: " + c.refusal +
                                             "]\n\nNext: Ask for approval or provide your answer using the structured "
                                             "JSON result schema."));
    }
  }
}

TEST_F(SupervisionTest, ApprovalEndsTheRunThenTheApprovedActionRunsOnce) {
  set("computer_supervision_mode", "approval_required");
  set("computer_session_state", "approval_session");
  script({kCall});
  auto asked = run("desktop", kGoal);
  ASSERT_TRUE(asked);
  const std::string approval =
      "Approval required before 'os_tool' can run. Review the pending action in Computer Control, approve it, then "
      "continue.";
  EXPECT_EQ(asked->status, "blocked");
  EXPECT_EQ(asked->ends_run_as, "awaiting_approval");
  EXPECT_EQ(asked->summary, approval);
  EXPECT_EQ(asked->evidence, Strings{"Pending action: ```os_tool -> list_windows```"});
  EXPECT_TRUE(tools_.calls().empty());
  EXPECT_EQ(server_.chat_requests().size(), 1u);
  EXPECT_EQ(get("computer_approval_state"), "pending");
  EXPECT_EQ(get("computer_pending_action"), "os_tool -> list_windows");
  EXPECT_EQ(event_types(),
            (Strings{"supervisor_started:running", "supervisor_iteration:running", "tool_blocked:blocked"}));

  // The user approves and repeats the request: the same action runs, once.
  ASSERT_TRUE(approve_computer_action(*db_, get("computer_pending_token")));
  script({kCall, kFinal});
  auto approved = run("desktop", kGoal);
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->summary, "Reported.");
  EXPECT_EQ(approved->ends_run_as, std::nullopt);
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_EQ(get("computer_pending_tool"), "");
  EXPECT_EQ(get("computer_session_action_count"), "1");

  // Another action is not covered by that approval.
  script({R"({"tool":"os_tool","input":{"action":"list_windows","all":true}})"});
  auto other = run("desktop", kGoal);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, "blocked");
  EXPECT_EQ(tools_.calls().size(), 1u);
}

// One action waits at a time. A second request is refused at once in words that name the held
// action, which stays as it was (token and all), so its conversation's "approve it, then
// continue" stays true; asking again for the held action keeps it. Once approved, another
// request is still refused until the approved action has run.
TEST_F(SupervisionTest, ASecondRequestIsRefusedWhileOneWaits) {
  set("computer_supervision_mode", "approval_required");
  set("computer_session_state", "approval_session");
  constexpr const char* kOther = R"({"tool":"os_tool","input":{"action":"list_windows","all":true}})";
  script({kCall});
  ASSERT_TRUE(run("desktop", kGoal));
  const std::string token = get("computer_pending_token");
  ASSERT_NE(token, "");
  const std::string note = get("computer_session_note");
  ASSERT_TRUE(exec("DELETE FROM execution_events"));

  struct Case {
    const char* what;
    std::function<void()> before;
    std::string refusal;
    bool asks_the_model_again;
  };
  const std::vector<Case> cases = {
      {"while pending", [] {},
       "Another desktop action is already waiting for approval: os_tool -> list_windows. Approve or reject it in "
       "Computer Control before asking for another.",
       false},
      {"while approved", [&] { ASSERT_TRUE(approve_computer_action(*db_, token)); },
       "Another desktop action was approved and has not run yet: os_tool -> list_windows. Continue with that action, "
       "or reject it in Computer Control before asking for another.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const std::string state = get("computer_approval_state");
    const size_t asked_before = server_.chat_requests().size();
    // Refused while pending, the run ends with the reason; while approved, the model may go on.
    if (c.asks_the_model_again)
      script({kOther, kFinal});
    else
      script({kOther});
    auto second = run("desktop", kGoal);
    ASSERT_TRUE(second);
    auto blocked = blocked_event();
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->message, c.refusal);
    EXPECT_NE(second->ends_run_as, "awaiting_approval");
    EXPECT_EQ(server_.chat_requests().size() - asked_before, c.asks_the_model_again ? 2u : 1u);
    EXPECT_TRUE(tools_.calls().empty());
    EXPECT_EQ(get("computer_approval_state"), state);
    EXPECT_EQ(get("computer_pending_token"), token);
    EXPECT_EQ(get("computer_pending_action"), "os_tool -> list_windows");
    EXPECT_EQ(get("computer_pending_input"), R"({"action":"list_windows"})");
    if (state == "pending") {
      EXPECT_EQ(get("computer_session_note"), note);
      // The held action asked for again: still held, under the same token.
      ASSERT_TRUE(exec("DELETE FROM execution_events"));
      script({kCall});
      auto again = run("desktop", kGoal);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->ends_run_as, "awaiting_approval");
      EXPECT_EQ(get("computer_pending_token"), token);
    }
    ASSERT_TRUE(exec("DELETE FROM execution_events"));
  }
  // The approved action still runs.
  script({kCall, kFinal});
  auto approved = run("desktop", kGoal);
  ASSERT_TRUE(approved);
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(get("computer_approval_state"), "idle");
}

// A request that cannot be written holds nothing: the refusal says so rather than asking for an
// approval nobody can give, and the log names the failure.
TEST_F(SupervisionTest, ARequestThatCannotBeHeldSaysSo) {
  set("computer_supervision_mode", "approval_required");
  set("computer_session_state", "approval_session");
  for (const char* event : {"INSERT", "UPDATE"})
    ASSERT_TRUE(
        exec(fmt::format("CREATE TRIGGER no_hold_{0} BEFORE {0} ON settings WHEN NEW.key = "
                         "'computer_pending_tool' BEGIN SELECT RAISE(ABORT, 'locked'); END",
                         event)));
  LogCapture log;
  script({kCall});
  auto result = run("desktop", kGoal);
  ASSERT_TRUE(result);
  const std::string refusal =
      "The desktop action could not be held for approval (error returned from database: (19) locked). Nothing is "
      "waiting in Computer Control; ask again once it can save.";
  EXPECT_EQ(result->summary, refusal);
  EXPECT_NE(result->ends_run_as, "awaiting_approval");
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_NE(log.text().find("could not be held for approval (storage error): error returned from database: (19) "
                            "locked"),
            std::string::npos)
      << log.text();
}

// The action is counted before it runs, so one that fails counts as well.
TEST_F(SupervisionTest, ApprovedActionThatFailsStillSpendsTheApproval) {
  set("computer_session_state", "approval_session");
  auto hold =
      request_computer_approval(*db_, "desktop", "os_tool", "os_tool -> list_windows", R"({"action":"list_windows"})");
  ASSERT_TRUE(hold);
  ASSERT_TRUE(approve_computer_action(*db_, hold->token));
  tools_.on("os_tool", [](const Json&, std::stop_token) -> ToolResult<std::string> {
    return tool_fail(ToolError::execution_failed("os_tool", "no display"));
  });
  script({kCall, kFinal});
  auto result = run("desktop", kGoal);
  ASSERT_TRUE(result);
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_EQ(get("computer_session_action_count"), "1");
}

TEST_F(SupervisionTest, FastPathRunsUnderTheGate) {
  tools_.answer("os_tool", R"({"action":"screenshot","path":"/tmp/shot.png","width":800,"height":600})");
  set("computer_supervision_mode", "session_trusted");
  set("computer_session_state", "trusted_session");
  auto shot = run("desktop", "take a screenshot of my desktop");
  ASSERT_TRUE(shot) << shot.error().to_string();
  EXPECT_EQ(shot->status, "completed");
  EXPECT_EQ(shot->summary, "Captured a desktop screenshot at 800x600.");
  EXPECT_EQ(shot->artifacts, Strings{"/tmp/shot.png"});
  EXPECT_TRUE(shot->verified);
  EXPECT_EQ(tools_.calls()[0].input, R"({"action":"screenshot"})");
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].type, "tool_started");
  EXPECT_EQ(ev[0].message, "Using native screenshot capture fast path.");
  EXPECT_EQ(ev[0].details, R"({"action":"screenshot"})");
  EXPECT_EQ(ev[1].type, "tool_completed");
  EXPECT_EQ(ev[1].message, "Captured a desktop screenshot at 800x600.");
  EXPECT_EQ(get("computer_session_action_count"), "1");
  EXPECT_TRUE(server_.chat_requests().empty());

  for (const char* state : {"emergency_stopped", "approval_session"}) {
    SCOPED_TRACE(state);
    set("computer_session_state", state);
    ASSERT_TRUE(exec("DELETE FROM execution_events"));
    sequence_ = 1;
    auto held = run("desktop", "take a screenshot of my desktop");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, "blocked");
    // Only the approval request holds the run open; a stop is a refusal like any other.
    EXPECT_EQ(held->ends_run_as, std::string(state) == "approval_session"
                                     ? std::optional<std::string>("awaiting_approval")
                                     : std::nullopt);
    EXPECT_EQ(tools_.calls().size(), 1u);
    EXPECT_EQ(event_types(), Strings{"tool_blocked:blocked"});
  }
  EXPECT_EQ(get("computer_pending_action"), "os_tool -> screenshot");
}

TEST_F(SupervisionTest, FastPathOutcomes) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  tools_.on("os_tool", [](const Json& input, std::stop_token) -> ToolResult<std::string> {
    const std::string action = input.value("action", "");
    if (action == "invoke_element")
      return tool_fail(ToolError::execution_failed(
          "os_tool", "UIA_BLOCKED: {\"action\":\"invoke_element\",\"selector\":{\"name\":\"OK\"}}\n"));
    if (action == "launch") return tool_fail(ToolError::execution_failed("os_tool", "no target"));
    return std::string("not json");
  });

  auto pressed = run("desktop", "press button OK");
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->status, "blocked");
  EXPECT_EQ(pressed->summary, "Blocked: Kelvarin could not find a matching UI element to invoke.");
  EXPECT_EQ(pressed->raw_response, "{\"action\":\"invoke_element\",\"selector\":{\"name\":\"OK\"}}");
  EXPECT_EQ(pressed->error,
            "No UI Automation element matched the requested selector. Try a more specific control name or inspect "
            "accessibility first.");
  EXPECT_EQ(event_types(), (Strings{"tool_started:running", "tool_blocked:blocked"}));
  EXPECT_EQ(events()[0].details, R"({"action":"invoke_element","input":"press button OK"})");

  ASSERT_TRUE(exec("DELETE FROM execution_events"));
  auto launch = run("desktop", "Open Chrome");
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error().to_string(), "Native app launch failed: Tool 'os_tool' failed: no target");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(tools_.calls().back().input, R"({"action":"launch","input":"Open Chrome"})");

  // The trace shows the call as the JSON the tool gets: combining accents as they are.
  auto files = run("desktop", "where is my \"re\u0301sume\u0301\" file");
  ASSERT_TRUE(files);
  EXPECT_EQ(files->summary, "Local file search completed.");
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].details, "{\"action\":\"find_files\",\"query\":\"where is my \\\"re\u0301sume\u0301\\\" file\"}");
  // Each of the three ran, so each was counted before it ran, the failed ones too.
  EXPECT_EQ(get("computer_session_action_count"), "3");
}

TEST_F(DispatchTest, AccessibilityFastPath) {
  add_supervisor("computer", {{"os_tool"}}, /*hide_evidence=*/true);
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  bool fail_next = false;
  tools_.on("os_tool", [&](const Json&, std::stop_token) -> ToolResult<std::string> {
    if (fail_next) return tool_fail(ToolError::execution_failed("os_tool", "UIA_BLOCKED: {}"));
    return std::string(
        R"({"action":"inspect_accessibility","focused_element":{"name":"Text","control_type":"Edit"},"matches":null,"match_count":0})");
  });
  auto seen = run("computer", "Show the UI Automation tree of Notepad");
  ASSERT_TRUE(seen) << seen.error().to_string();
  EXPECT_EQ(seen->summary, "Inspected accessibility state for the current UI scope.");
  EXPECT_EQ(seen->evidence, (Strings{"Focused element: Text (Edit)", "Accessibility search scope: active_window."}));
  EXPECT_TRUE(seen->verified);
  EXPECT_TRUE(seen->hide_evidence);
  EXPECT_EQ(tools_.calls()[0].input,
            R"({"action":"inspect_accessibility","input":"Show the UI Automation tree of Notepad"})");
  EXPECT_EQ(event_types(), (Strings{"tool_started:running", "tool_completed:completed"}));

  // A failure on this path is an error even with the blocked marker; its start event stays.
  fail_next = true;
  ASSERT_TRUE(exec("DELETE FROM execution_events"));
  auto failed = run("computer", "Show the UI Automation tree of Notepad");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            "Native accessibility inspection failed: Tool 'os_tool' failed: UIA_BLOCKED: {}");
  EXPECT_EQ(event_types(), Strings{"tool_started:running"});
}

// A fast path answers only a request for its one action: a compound request goes to the model,
// a planned step's own text is what the fast path acts on, and the fast-path step text itself
// ("...fast-path...") never makes a request a file search.
TEST_F(SupervisionTest, FastPathsTakeOnlyARequestForTheirOneAction) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  tools_.answer("os_tool", R"({"action":"launch","ok":true})");
  struct Case {
    const char* goal;
    const char* task;
    std::optional<std::string> fast_input;  // the fast path's call, or none: the model is asked
  };
  const Case cases[] = {
      {"Close the icon viewer and then take a screenshot", kFastPathStepText, std::nullopt},
      {"take a screenshot of the app, then close it", kFastPathStepText, std::nullopt},
      {"find out which window is active", kFastPathStepText, std::nullopt},
      {"take a screenshot of my desktop", kFastPathStepText, R"({"action":"screenshot"})"},
      {"Open the music app and play jazz", "Open the music app", R"({"action":"launch","input":"Open the music app"})"},
      {"Close the viewer and then take a screenshot", "Take a screenshot of the desktop", R"({"action":"screenshot"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.goal);
    server_.clear_rules();
    script({kFinal});
    const size_t calls_before = tools_.calls().size();
    const size_t asked_before = server_.chat_requests().size();
    auto result = run("desktop", c.goal, c.task);
    ASSERT_TRUE(result) << result.error().to_string();
    if (c.fast_input) {
      ASSERT_EQ(tools_.calls().size() - calls_before, 1u);
      EXPECT_EQ(tools_.calls().back().input, *c.fast_input);
      EXPECT_EQ(server_.chat_requests().size(), asked_before);
    } else {
      EXPECT_EQ(tools_.calls().size(), calls_before);
      EXPECT_EQ(server_.chat_requests().size() - asked_before, 1u);
      EXPECT_EQ(result->summary, "Reported.");
    }
  }
}

// A call the gate refuses never ran: a model that keeps asking for it ends the run with the
// gate's reason, not as a repeated tool-call loop.
TEST_F(SupervisionTest, RepeatedRefusedCallEndsWithTheGatesReason) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  set("computer_supervision_allowlist", "gedit");
  const std::string call = R"({"tool":"os_tool","input":{"action":"launch","name":"no-such-terminal"}})";
  script({call, call, call, call, kFinal});
  auto result = run("desktop", kGoal, "Open a terminal");
  ASSERT_TRUE(result) << result.error().to_string();
  const std::string refusal =
      "The requested target 'no-such-terminal' does not match the current computer allowlist: it names no program "
      "found here. Narrow the action or update the allowlist in Computer Control.";
  EXPECT_EQ(result->status, "blocked");
  EXPECT_EQ(result->summary, refusal);
  EXPECT_EQ(result->error, refusal);
  EXPECT_TRUE(tools_.calls().empty());
}

// A control may be found in any window, so with an allowlist the search runs held to it; a list
// the model wrote itself never reaches the tool, on the loop or on the fast path.
TEST_F(SupervisionTest, ControlSearchRunsHeldToTheAllowlist) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  struct Case {
    const char* name;
    const char* allowlist;
    const char* call;
    const char* ran;
  };
  const Case cases[] = {
      {"allowlist set", "gedit", R"({"tool":"os_tool","input":{"action":"invoke_element","automation_id":"ok"}})",
       R"({"input":{"action":"invoke_element","automation_id":"ok","allowed_windows":["gedit"]}})"},
      {"written list replaced", "gedit",
       R"({"tool":"os_tool","input":{"action":"click","control_type":"Button","allowed_windows":["xterm"]}})",
       R"({"input":{"action":"click","control_type":"Button","allowed_windows":["gedit"]}})"},
      {"no allowlist, written list dropped", "",
       R"({"tool":"os_tool","input":{"action":"focus_element","name":"OK","allowed_windows":["xterm"]}})",
       R"({"input":{"action":"focus_element","name":"OK"}})"},
      {"no allowlist, nothing added", "", R"({"tool":"os_tool","input":{"action":"invoke_element","name":"OK"}})",
       R"({"action":"invoke_element","name":"OK"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("computer_supervision_allowlist", c.allowlist);
    const size_t before = tools_.calls().size();
    script({c.call, kFinal});
    auto result = run("desktop", kGoal);
    ASSERT_TRUE(result) << result.error().to_string();
    ASSERT_EQ(tools_.calls().size(), before + 1);
    EXPECT_EQ(tools_.calls().back().input, c.ran);
  }
}

// The tool's refusal of a control found only in a window the allowlist leaves out reads as the
// gate's: blocked, not a failure, on the loop and on the fast path. Each was counted before it
// ran, as every action is.
TEST_F(SupervisionTest, ControlOnlyInAWindowLeftOutIsRefused) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  // The gate reads a control's name as a target too: "ok" lets the fast path's "OK" through to the tool.
  set("computer_supervision_allowlist", "gedit\nok");
  const std::string refusal = os_tool::allowlist_refusal("Key Recorder (xterm)");
  tools_.on("os_tool", [&](const Json&, std::stop_token) -> ToolResult<std::string> {
    return tool_fail(ToolError::execution_failed("os_tool", refusal));
  });
  script({R"({"tool":"os_tool","input":{"action":"invoke_element","automation_id":"ok"}})", kFinal});
  auto looped = run("desktop", kGoal);
  ASSERT_TRUE(looped) << looped.error().to_string();
  auto blocked = blocked_event();
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->message, refusal);

  ASSERT_TRUE(exec("DELETE FROM execution_events"));
  auto pressed = run("desktop", "press button OK");
  ASSERT_TRUE(pressed) << pressed.error().to_string();
  EXPECT_EQ(pressed->status, "blocked");
  EXPECT_EQ(pressed->summary, refusal);
  EXPECT_EQ(get("computer_session_action_count"), "2");
}

// An emergency stop or a pause written while a desktop action runs ends that action (the desktop
// tool's own wait, which the fixture runs for real, or a desktop script run outside the desktop
// domains) and the run with it, saying so, whatever the model would have asked next; starting a
// session again lets actions run.
struct HoldCase {
  const char* name;
  Result<void> (*hold)(const DbHandle&);
  const char* action_text;  // the stopped action's result, after "Tool error: "
  const char* domain;
  const char* tool;         // os_tool, or a desktop script in `domain`
  const char* long_input;   // runs until stopped
  const char* short_input;  // ends at once
  const char* shown;        // the stopped action, as the evidence names it
};

class HoldWhileRunning : public SupervisionTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldWhileRunning, EndsTheRunningActionRefusesTheNextAndAStartResumes) {
  const HoldCase& c = GetParam();
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  if (std::string(c.tool) == "os_tool") {
    tools_.on("os_tool", [](const Json& input, std::stop_token stop) { return run_os_tool(input, stop); });
  } else {
    add_supervisor(c.domain, {{c.tool}});
    ASSERT_TRUE(exec("UPDATE tools SET script_path = ? WHERE name = ?",
                     {std::string("agents-scripts/desktop/") + c.tool + ".py", std::string(c.tool)}));
    // The script runs for the seconds it is given, or until it is stopped.
    tools_.on(c.tool, [](const Json& input, std::stop_token stop) -> ToolResult<std::string> {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(input.value("seconds", 0));
      while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return std::string(stop.stop_requested() ? "cut short" : "done");
    });
  }
  const auto call = [&](const char* input) { return fmt::format(R"({{"tool":"{}","input":{}}})", c.tool, input); };
  script({call(c.long_input)});

  std::jthread holder([&] {
    // Hold once the action is running (the gate has counted nothing yet, the tool was called).
    while (tools_.calls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A desktop script sends its own input: the agent counts as acting while it runs.
    EXPECT_EQ(desktop_acting(), std::string_view(c.tool) != "os_tool");
    ASSERT_TRUE(c.hold(*db_));
  });
  const auto started = std::chrono::steady_clock::now();
  auto result = run(c.domain, kGoal);
  const auto took = std::chrono::steady_clock::now() - started;
  holder.join();
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_LT(took, std::chrono::seconds(10));  // a hang guard, not a speed claim: the action runs 30 s

  // The action's row says it was stopped, not that it completed or failed.
  std::vector<std::string> ended;
  for (const auto& e : events())
    if (e.type == "tool_completed") ended.push_back(e.status + ": " + e.details);
  EXPECT_EQ(ended, Strings{std::string("stopped: Tool error: ") + c.action_text});
  EXPECT_EQ(result->status, "blocked");
  EXPECT_EQ(result->ends_run_as, "stopped");
  EXPECT_EQ(result->summary, c.action_text);
  EXPECT_EQ(result->evidence, Strings{std::string("Stopped action: ```") + c.shown + "```"});
  EXPECT_EQ(server_.chat_requests().size(), 1u);  // the model was not asked what to do next
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(get("computer_session_action_count"), "1");  // counted before it ran

  // A desktop script marks the agent acting for its run and the settle time after it; the
  // operator's start waits that out, as it would on the page.
  const auto settle_end = std::chrono::steady_clock::now() + 2 * kDesktopSettle;
  while (desktop_acting() && std::chrono::steady_clock::now() < settle_end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(start_trusted_session(*db_));
  script({call(c.short_input), kFinal});
  ASSERT_TRUE(run(c.domain, kGoal));
  EXPECT_EQ(tools_.calls().size(), 2u);
  EXPECT_EQ(get("computer_session_action_count"), "1");
}

constexpr const char* kLongWait = R"({"action":"wait","milliseconds":30000})";
constexpr const char* kShortWait = R"({"action":"wait","milliseconds":1})";

INSTANTIATE_TEST_SUITE_P(
    Supervision, HoldWhileRunning,
    ::testing::Values(HoldCase{"EmergencyStop", emergency_stop_computer_session,
                               dispatcher::kEmergencyStoppedActionText, "desktop", "os_tool", kLongWait, kShortWait,
                               "os_tool -> wait 30000 ms"},
                      HoldCase{"Pause", pause_computer_session, dispatcher::kPausedActionText, "desktop", "os_tool",
                               kLongWait, kShortWait, "os_tool -> wait 30000 ms"},
                      HoldCase{"EmergencyStopOfADesktopScriptElsewhere", emergency_stop_computer_session,
                               dispatcher::kEmergencyStoppedActionText, "files", "window_mover", R"({"seconds":30})",
                               R"({"seconds":0})", R"(window_mover -> {"seconds":30})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The operator's own click moved the focus to Kelvarin while the agent typed: the run ends there
// in the tool's words, and the model is not asked for another action that would take it back.
TEST_F(SupervisionTest, TheOperatorTakingTheFocusEndsTheRun) {
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_session_state", "trusted_session");
  const std::string words =
      "You took over: the focus moved to Kelvarin's own window \"Kelvarin\" (kelvarin); 3 of 40 characters went to "
      "the window \"Terminal\" (xterm); the rest was not typed.";
  tools_.on("os_tool", [&](const Json&, std::stop_token) -> ToolResult<std::string> {
    return tool_fail(ToolError::execution_failed("os_tool", words));
  });
  const std::string type = R"({"tool":"os_tool","input":{"action":"wait","milliseconds":1}})";
  script({type, type, kFinal});
  auto result = run("desktop", kGoal);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "blocked");
  EXPECT_EQ(result->ends_run_as, "stopped");
  EXPECT_EQ(result->summary, words);
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}
