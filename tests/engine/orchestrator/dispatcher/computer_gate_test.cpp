// The computer-supervision gate: which calls it examines, the order of its checks over every
// mode and session state, the approval request and its one-time use, action counting, and a
// policy that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/orchestrator/dispatcher/tool_rows.h"

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "engine/orchestrator/dispatcher/dispatch_db.h"
#include "engine/orchestrator/dispatcher/computer_gate.h"
#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "engine/tools/app_launcher.h"
#include "engine/tools/os_tool/os_tool.h"
#include "records/rows.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using kelvarin::testing::make_tool;
using kelvarin::testing::tools_named;
using namespace kelvarin::dispatcher;

namespace {

constexpr const char* kPaused =
    "Computer supervision is paused. Resume the session in Computer Control before continuing.";
constexpr const char* kStopped =
    "Computer supervision is in emergency stop. Reset the session in Computer Control before any desktop action can "
    "continue.";
constexpr const char* kIdle =
    "No supervised computer session is active. Start an approval or trusted session from Computer Control before "
    "running desktop actions.";
constexpr const char* kObserve =
    "Computer supervision is currently observe-only. Propose the next action, but do not execute it.";
constexpr const char* kApproval =
    "Approval required before 'os_tool' can run. Review the pending action in Computer Control, approve it, then "
    "continue.";

GateCall os_call(const char* input = R"({"action":"screenshot"})") {
  GateCall c;
  c.domain = "desktop";
  c.tool = "os_tool";
  c.supervised = true;
  c.description = "os_tool -> screenshot";
  c.input_text = input;
  return c;
}

ComputerSupervision policy(const char* mode, const char* state) {
  ComputerSupervision s;
  s.mode = mode;
  s.session_state = state;
  return s;
}

}  // namespace

TEST(ComputerGateDecision, ModesAndStates) {
  using Kind = GateDecision::Kind;
  struct Case {
    const char* mode;
    const char* state;
    Kind kind;
    const char* refusal;
  };
  const Case cases[] = {
      {"observe_only", "paused", Kind::kRefuse, kPaused},
      {"trusted_auto_run", "emergency_stopped", Kind::kRefuse, kStopped},
      {"trusted_auto_run", "idle", Kind::kRefuse, kIdle},
      {"session_trusted", "observing", Kind::kRefuse, kObserve},
      {"observe_only", "approval_session", Kind::kRefuse, kObserve},
      {"observe_only", "trusted_session", Kind::kRefuse, kObserve},
      {"trusted_auto_run", "approval_session", Kind::kNeedsApproval, kApproval},
      {"approval_required", "trusted_session", Kind::kNeedsApproval, kApproval},
      {"session_trusted", "trusted_session", Kind::kAllowCounted, ""},
      {"trusted_auto_run", "something_else", Kind::kAllowCounted, ""},
  };
  for (const auto& c : cases) {
    auto d = decide_computer_gate(policy(c.mode, c.state), os_call(), 0);
    EXPECT_EQ(d.kind, c.kind) << c.mode << "/" << c.state;
    EXPECT_EQ(d.refusal, c.refusal) << c.mode << "/" << c.state;
  }
  // An unsupervised examined call is held back only by a pause or an emergency stop.
  GateCall vision = os_call();
  vision.tool = "vision_analysis";
  vision.supervised = false;
  EXPECT_EQ(decide_computer_gate(policy("approval_required", "idle"), vision, 0).kind, Kind::kAllow);
  EXPECT_EQ(decide_computer_gate(policy("approval_required", "paused"), vision, 0).refusal, kPaused);
}

TEST(ComputerGateDecision, LimitTimeoutAllowlist) {
  using Kind = GateDecision::Kind;
  auto s = policy("trusted_auto_run", "trusted_session");
  s.action_count = 25;
  EXPECT_EQ(decide_computer_gate(s, os_call(), 0).refusal,
            "Computer supervision hit the per-session action limit (25). Start a fresh session or raise the limit "
            "before continuing.");
  s.action_count = 24;
  EXPECT_EQ(decide_computer_gate(s, os_call(), 0).kind, Kind::kAllowCounted);
  s.max_actions = 0;
  s.action_count = 1000;
  EXPECT_EQ(decide_computer_gate(s, os_call(), 0).kind, Kind::kAllowCounted);

  const int64_t start = *parse_rfc3339_ms("2026-12-17T10:00:00Z");
  s.session_started_at = "2026-12-17T10:00:00Z";
  EXPECT_EQ(decide_computer_gate(s, os_call(), start + 11 * 60 * 1000).refusal,
            "Computer supervision timed out after 600000 ms. Start a fresh session before continuing.");
  EXPECT_EQ(decide_computer_gate(s, os_call(), start + 599999).kind, Kind::kAllowCounted);
  s.session_timeout_ms = 0;
  EXPECT_EQ(decide_computer_gate(s, os_call(), start + 11 * 60 * 1000).kind, Kind::kAllowCounted);
  s.session_timeout_ms = 600000;
  s.session_started_at = "yesterday";
  EXPECT_EQ(decide_computer_gate(s, os_call(), start + 11 * 60 * 1000).kind, Kind::kAllowCounted);

  s.session_started_at.reset();
  s.allowlist = {"Notepad", "Calculator", "foo, bar"};
  GateCall app = os_call();
  app.target = "notepad.exe";
  EXPECT_EQ(decide_computer_gate(s, app, 0).kind, Kind::kAllowCounted);
  app.target = "Paint";
  EXPECT_EQ(decide_computer_gate(s, app, 0).refusal,
            "The requested target 'Paint' does not match the current computer allowlist. Narrow the action or update "
            "the allowlist in Computer Control.");
  app.target.reset();
  EXPECT_EQ(decide_computer_gate(s, app, 0).kind, Kind::kAllowCounted);
}

// With an allowlist, the window an action acts on is checked too, by its title or its program,
// whatever the input names; no window found refuses.
TEST(ComputerGateDecision, AllowlistChecksTheWindowActedOn) {
  using Kind = GateDecision::Kind;
  using os_tool::DesktopWindow;
  using os_tool::WindowLookup;
  const auto refusal = [](const std::string& target) {
    return "The requested target '" + target +
           "' does not match the current computer allowlist. Narrow the action or update the allowlist in Computer "
           "Control.";
  };
  struct Case {
    const char* name;
    std::optional<std::string> target;
    WindowLookup window;
    std::string refusal;  // empty: allowed
  };
  const Case cases[] = {
      {"another program's window",
       std::nullopt,
       {DesktopWindow{"Key Recorder", "xterm"}, false, "at (1, 2)"},
       refusal("Key Recorder (xterm)")},
      {"the program matches", std::nullopt, {DesktopWindow{"notes.txt", "gedit"}, false, "at (1, 2)"}, ""},
      {"the title matches", std::nullopt, {DesktopWindow{"notes.txt - GEdit", ""}, false, "at (1, 2)"}, ""},
      {"no program known",
       std::nullopt,
       {DesktopWindow{"Key Recorder", ""}, false, "at (1, 2)"},
       refusal("Key Recorder")},
      {"no window",
       std::nullopt,
       {std::nullopt, false, "with the keyboard focus"},
       refusal("no window with the keyboard focus")},
      {"window not read",
       std::nullopt,
       {std::nullopt, true, "under the pointer"},
       refusal("unreadable window under the pointer")},
      // naming an allowed program does not move keys that go to the focused window
      {"named target allowed, window not",
       "gedit",
       {DesktopWindow{"Key Recorder", "xterm"}, false, "x"},
       refusal("Key Recorder (xterm)")},
      {"named target refused first", "Paint", {DesktopWindow{"notes.txt", "gedit"}, false, "x"}, refusal("Paint")},
  };
  auto s = policy("trusted_auto_run", "trusted_session");
  s.allowlist = {"gedit"};
  for (const auto& c : cases) {
    GateCall call = os_call();
    call.target = c.target;
    call.window = c.window;
    const auto d = decide_computer_gate(s, call, 0);
    EXPECT_EQ(d.kind, c.refusal.empty() ? Kind::kAllowCounted : Kind::kRefuse) << c.name;
    EXPECT_EQ(d.refusal, c.refusal) << c.name;
    EXPECT_FALSE(d.holds_for_every_action) << c.name;
  }
  // Without an allowlist no window is refused.
  s.allowlist.clear();
  GateCall call = os_call();
  call.window = WindowLookup{std::nullopt, false, "with the keyboard focus"};
  EXPECT_EQ(decide_computer_gate(s, call, 0).kind, Kind::kAllowCounted);
}

// The user approves what they can read whole: a longer action is refused, never held in part.
TEST(ComputerGateDecision, TooLongToShowIsRefusedNotHeld) {
  using Kind = GateDecision::Kind;
  const auto s = policy("approval_required", "approval_session");
  GateCall call = os_call();
  call.description = std::string(kLongestApprovedAction, 'x');
  EXPECT_EQ(decide_computer_gate(s, call, 0).kind, Kind::kNeedsApproval);
  call.description = std::string(kLongestApprovedAction - 1, 'x') + "é!";
  const auto d = decide_computer_gate(s, call, 0);
  EXPECT_EQ(d.kind, Kind::kRefuse);
  EXPECT_EQ(d.refusal,
            "The requested action is too long to show in full for approval (4001 characters; at most 4000). Ask for a "
            "shorter action, in parts if need be.");
  // A trusted session shows nothing to approve, so length alone refuses nothing there.
  EXPECT_EQ(decide_computer_gate(policy("trusted_auto_run", "trusted_session"), call, 0).kind, Kind::kAllowCounted);
}

TEST(ComputerGateDecision, ApprovalCoversExactlyTheShownAction) {
  using Kind = GateDecision::Kind;
  auto s = policy("approval_required", "approval_session");
  s.approval_state = "approved_once";
  s.pending_tool = "os_tool";
  s.pending_action = "os_tool -> screenshot";
  s.pending_domain = "desktop";
  s.pending_input = R"({"action":"screenshot"})";
  EXPECT_EQ(decide_computer_gate(s, os_call(), 0).kind, Kind::kAllowApproved);
  // Same tool and description, another input: not what the user approved.
  EXPECT_EQ(decide_computer_gate(s, os_call(R"({"action":"screenshot","x":1})"), 0).kind, Kind::kNeedsApproval);
  auto other_domain = os_call();
  other_domain.domain = "computer";
  EXPECT_EQ(decide_computer_gate(s, other_domain, 0).kind, Kind::kNeedsApproval);
  s.pending_tool = "";
  EXPECT_EQ(decide_computer_gate(s, os_call(), 0).kind, Kind::kNeedsApproval);
}

class ComputerGateTest : public kelvarin::testing::DispatchDbTest {
 protected:
  void set(const char* key, const std::string& value) { ASSERT_TRUE(set_setting(*db_, key, value)); }
  std::string get(const char* key) { return get_setting(*db_, key); }
  Tool os_tool = make_tool("os_tool");
};

TEST_F(ComputerGateTest, NotExaminedReadsNothing) {
  start();
  ASSERT_TRUE(exec("DROP TABLE settings"));
  auto out = evaluate_computer_gate(*db_, "web", "charting", make_tool("charting"), Json::object());
  EXPECT_TRUE(out.allowed);
  EXPECT_FALSE(out.counts_as_action);
  EXPECT_FALSE(out.action_description);
}

TEST_F(ComputerGateTest, UnreadableSettingsBlock) {
  start();
  ASSERT_TRUE(exec("DROP TABLE settings"));
  auto out = evaluate_computer_gate(*db_, "web", "os_tool", os_tool, Json::parse(R"({"action":"screenshot"})"));
  EXPECT_FALSE(out.allowed);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->rfind("Computer supervision settings could not be read (", 0), 0u) << *out.refusal;
  // A plain vision call is held back as well: nothing is assumed about the session.
  auto vision = evaluate_computer_gate(*db_, "desktop", "vision_analysis", make_tool("vision_analysis"), nullptr);
  EXPECT_FALSE(vision.allowed);
}

TEST_F(ComputerGateTest, ApprovalRequestThenOneTimeUse) {
  start();
  set("computer_session_state", "approval_session");
  const Json input = Json::parse(R"({"action":"launch","app":"gedit"})");
  auto first = evaluate_computer_gate(*db_, "desktop", "os_tool", os_tool, input);
  EXPECT_FALSE(first.allowed);
  EXPECT_TRUE(first.approval_requested);
  EXPECT_EQ(*first.refusal, kApproval);
  EXPECT_EQ(get("computer_approval_state"), "pending");
  EXPECT_EQ(get("computer_pending_tool"), "os_tool");
  EXPECT_EQ(get("computer_pending_action"), "os_tool -> launch \"gedit\"");
  EXPECT_EQ(get("computer_pending_domain"), "desktop");
  EXPECT_EQ(get("computer_session_note"),
            "Approval requested for the next computer action.\nDomain: desktop\nTool: os_tool\nAction: os_tool -> "
            "launch \"gedit\"");

  // The user approves on the Computer Control page, naming the action shown there.
  const std::string token = get("computer_pending_token");
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(approve_computer_action(*db_, token));
  auto approved = evaluate_computer_gate(*db_, "desktop", "os_tool", os_tool, input);
  EXPECT_TRUE(approved.allowed);
  EXPECT_TRUE(approved.counts_as_action);
  EXPECT_TRUE(approved.uses_approval);
  EXPECT_EQ(approved.approval_token, token);

  ASSERT_TRUE(spend_computer_approval(*db_, approved.approval_token));  // spent by the run
  ASSERT_TRUE(record_computer_action(*db_, "os_tool", *approved.action_description));
  EXPECT_EQ(get("computer_session_action_count"), "1");
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_EQ(get("computer_pending_tool"), "");
  EXPECT_EQ(get("computer_pending_input"), "");
  EXPECT_EQ(get("computer_session_note"),
            "Executed computer action 1.\nTool: os_tool\nAction: os_tool -> launch \"gedit\"");

  auto again = evaluate_computer_gate(*db_, "desktop", "os_tool", os_tool, input);
  EXPECT_FALSE(again.allowed);
  EXPECT_EQ(get("computer_approval_state"), "pending");
}

// Another desktop tool is held with its whole input as the user sees it, and the approval covers
// that input only; an input too long to show whole is refused, not held.
TEST_F(ComputerGateTest, ADesktopScriptIsHeldWithItsWholeInput) {
  start();
  set("computer_session_state", "approval_session");
  Tool paddle = make_tool("paddle_ui_automation");
  paddle.script_path = "agents-scripts/desktop/paddle_ui_automation.py";
  const auto gate = [&](const Json& input) {
    return evaluate_computer_gate(*db_, "files", "paddle_ui_automation", paddle, input);
  };
  std::string essay;
  for (int i = 0; i < 1000; ++i) essay += "word ";
  auto huge = gate(Json{{"action", "wait_for_text"}, {"text", essay}});
  EXPECT_FALSE(huge.allowed);
  EXPECT_FALSE(huge.approval_requested);
  EXPECT_EQ(huge.refusal->rfind("The requested action is too long to show in full for approval (", 0), 0u);
  EXPECT_EQ(get("computer_approval_state"), "idle");

  const Json input = Json::parse(R"({"action":"wait_for_text","text":"echo hi   ; rm -rf ~","window":"Editor"})");
  EXPECT_TRUE(gate(input).approval_requested);
  EXPECT_EQ(get("computer_pending_action"),
            R"(paddle_ui_automation -> {"action":"wait_for_text","text":"echo hi" + 3 spaces + "; rm -rf ~",)"
            R"("window":"Editor"})");
  ASSERT_TRUE(approve_computer_action(*db_, get("computer_pending_token")));
  EXPECT_TRUE(gate(input).uses_approval);
  Json more = input;
  more["then"] = "exit";
  EXPECT_FALSE(gate(more).allowed);
}

// A desktop script's click at a position, its scroll and its keys land on the window there or
// with the focus, which the gate looks up as it does for os_tool: here the desktop cannot be
// read, so none runs, and says so.
TEST_F(ComputerGateTest, ADesktopScriptsPointerInputNeedsADestination) {
  start();
  set("computer_session_state", "trusted_session");
  set("computer_supervision_mode", "trusted_auto_run");
  kelvarin::testing::ScopedEnv helper("KELVARIN_DESKTOP_HELPER",
                                      (std::filesystem::current_path() / "no-helper").string());
  Tool paddle = make_tool("ui_automation");
  paddle.script_path = "agents-scripts/desktop/ui_automation.py";
  constexpr const char* kFirst = "focus the target window first.";
  struct Case {
    Json input;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {Json{{"action", "click"}, {"app", "chromium"}, {"x", 5}, {"y", 6}},
       std::string("The window at (5, 6) could not be read, so nothing is sent; ") + kFirst},
      {Json{{"action", "double_click"}, {"x", 5}, {"y", 6}},
       std::string("The window at (5, 6) could not be read, so nothing is sent; ") + kFirst},
      {Json{{"action", "scroll"}, {"text", "down"}},
       std::string("The window under the pointer could not be read, so nothing is sent; ") + kFirst},
      {Json{{"action", "type"}, {"app", "xterm"}, {"text", "999"}},
       std::string("The window with the keyboard focus could not be read, so nothing is sent; ") + kFirst},
      {Json{{"action", "close_active"}, {"text", "alt+f4"}},
       std::string("The window with the keyboard focus could not be read, so nothing is sent; ") + kFirst},
      {Json{{"action", "get_ui_tree"}, {"app", "xterm"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto out = evaluate_computer_gate(*db_, "desktop", paddle.name, paddle, c.input);
    EXPECT_EQ(out.refusal, c.refusal) << c.input;
    EXPECT_EQ(out.allowed, !c.refusal) << c.input;
  }
}

// A supervised desktop script runs with the checked input, holding the gate's destination (none
// here: the action sends no input); os_tool and the other tools do not, and a caller's own member
// is dropped, so only the gate marks a run.
TEST_F(ComputerGateTest, OnlyASupervisedDesktopScriptRunsWithTheCheckedInput) {
  start();
  set("computer_session_state", "trusted_session");
  set("computer_supervision_mode", "trusted_auto_run");
  Tool script = make_tool("ui_automation");
  script.script_path = "agents-scripts/desktop/ui_automation.py";
  Tool other = make_tool("notes");
  other.script_path = "agents-scripts/files/notes.py";
  const Json forged = Json{{"id", 42}, {"kind", "keys"}};
  struct Case {
    const Tool* tool;
    std::string domain;
    Json input;
    Json run;
  };
  const Case cases[] = {
      {&script, "desktop", Json{{"action", "get_ui_tree"}, {"app", "xterm"}},
       Json{{"action", "get_ui_tree"}, {"app", "xterm"}, {"checked_input", Json{{"destination", nullptr}}}}},
      {&script, "desktop", Json{{"action", "get_ui_tree"}, {"checked_input", Json{{"destination", forged}}}},
       Json{{"action", "get_ui_tree"}, {"checked_input", Json{{"destination", nullptr}}}}},
      {&script, "desktop", Json("get_ui_tree --app xterm"),
       Json{{"input", "get_ui_tree --app xterm"}, {"checked_input", Json{{"destination", nullptr}}}}},
      {&other, "files", Json{{"input", "read"}}, Json{{"input", "read"}}},
      {&other, "files", Json{{"input", "read"}, {"checked_input", Json{{"destination", forged}}}},
       Json{{"input", "read"}}},
  };
  for (const auto& c : cases) {
    const auto gate = evaluate_computer_gate(*db_, c.domain, c.tool->name, *c.tool, c.input);
    ASSERT_TRUE(gate.allowed) << c.input << " " << gate.refusal.value_or("");
    EXPECT_EQ(input_to_run(c.tool->name, c.input, gate), c.run) << c.input;
  }
}

// Every tool that starts programs or drives the desktop meets the gate in any domain; a read of
// the desktop meets it in a stop or a pause.
TEST_F(ComputerGateTest, DesktopToolsAreSupervisedInEveryDomain) {
  start();
  Tool launcher = make_tool("app_launcher");
  launcher.script_path = "app_launcher";
  Tool paddle = make_tool("paddle_ui_automation");
  paddle.script_path = "agents-scripts/desktop/paddle_ui_automation.py";
  const Tool vision = make_tool("vision_analysis");
  const Tool charting = make_tool("charting");
  struct Case {
    const char* state;
    const char* domain;
    const Tool* tool;
    Json input;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"emergency_stopped", "quaverly", &launcher, Json{{"input", "quaverly"}}, kStopped},
      {"emergency_stopped", "chat", &vision, Json{{"input", "screen"}}, kStopped},
      {"emergency_stopped", "quaverly", &paddle, Json{{"input", "get_state --app quaverly"}}, kStopped},
      {"paused", "web", &launcher, Json{{"app", "xterm"}}, kPaused},
      {"idle", "quaverly", &launcher, Json{{"input", "quaverly"}}, kIdle},
      {"idle", "quaverly", &paddle, Json{{"input", "get_state --app quaverly"}}, kIdle},
      {"idle", "chat", &vision, Json{{"input", "screen"}}, std::nullopt},
      {"emergency_stopped", "chat", &charting, Json::object(), std::nullopt},
      {"trusted_session", "quaverly", &launcher, Json{{"input", "quaverly"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    set("computer_session_state", c.state);
    set("computer_supervision_mode", "trusted_auto_run");
    auto out = evaluate_computer_gate(*db_, c.domain, c.tool->name, *c.tool, c.input);
    EXPECT_EQ(out.refusal, c.refusal) << c.state << " " << c.domain << " " << c.tool->name;
    EXPECT_EQ(out.allowed, !c.refusal) << c.state << " " << c.tool->name;
    // Nothing the model tries next can lift a stop, a pause or a missing session.
    EXPECT_EQ(out.holds_for_every_action, c.refusal.has_value()) << c.state << " " << c.tool->name;
  }
}

// Moving the program's name to another key does not slip past the allowlist.
TEST_F(ComputerGateTest, AllowlistReadsEveryTargetKey) {
  start();
  set("computer_session_state", "trusted_session");
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_supervision_allowlist", "gedit");
  Tool launcher = make_tool("app_launcher");
  const std::pair<const char*, bool> os_cases[] = {
      {R"({"action":"launch","app":"xterm"})", false}, {R"({"action":"launch","name":"xterm"})", false},
      {R"({"input":"launch xterm"})", false},          {R"({"action":"focus","query":"xterm"})", false},
      {R"({"action":"launch","name":"gedit"})", true}, {R"({"input":"launch gedit"})", true},
  };
  for (const auto& [input, allowed] : os_cases) {
    auto out = evaluate_computer_gate(*db_, "desktop", "os_tool", os_tool, Json::parse(input));
    EXPECT_EQ(out.allowed, allowed) << input;
    if (!allowed) {
      ASSERT_TRUE(out.refusal) << input;
      EXPECT_NE(out.refusal->find("does not match the current computer allowlist"), std::string::npos);
      EXPECT_FALSE(out.holds_for_every_action) << "another target may be allowed";
    }
  }
  for (const auto& [input, allowed] : {std::pair<const char*, bool>{R"({"input":"xterm"})", false},
                                       {R"({"app":"gedit","name":"xterm"})", false},
                                       {R"({"input":"gedit"})", true}}) {
    auto out = evaluate_computer_gate(*db_, "quaverly", "app_launcher", launcher, Json::parse(input));
    EXPECT_EQ(out.allowed, allowed) << input;
  }
  // A desktop script that names no target acts where the keys go; no gedit window has them here.
  Tool script = make_tool("desktop_typer");
  script.script_path = "agents-scripts/desktop/desktop_typer.py";
  for (const auto& [input, allowed] : {std::pair<const char*, bool>{R"({"text":"zz"})", false},
                                       {R"({"window":"gedit","text":"zz"})", true},
                                       {R"({"window":"xterm","text":"zz"})", false}}) {
    auto out = evaluate_computer_gate(*db_, "desktop", script.name, script, Json::parse(input));
    EXPECT_EQ(out.allowed, allowed) << input;
    if (!allowed) {
      EXPECT_NE(out.refusal.value_or("").find("does not match the current computer allowlist"), std::string::npos);
    }
  }
}

// The engine's own reads of the desktop (the grounding check) obey the session and leave no
// approval request behind.
TEST_F(ComputerGateTest, OwnDesktopReadsObeyTheSessionQuietly) {
  start();
  const Tool vision = make_tool("vision_analysis");
  const Json get_state{{"action", "get_state"}};
  set("computer_session_state", "emergency_stopped");
  EXPECT_FALSE(own_desktop_read_allowed(*db_, "desktop", "vision_analysis", vision, Json{{"input", "x"}}));
  EXPECT_FALSE(own_desktop_read_allowed(*db_, "web", "os_tool", os_tool, get_state));
  set("computer_session_state", "approval_session");
  set("computer_supervision_mode", "approval_required");
  EXPECT_FALSE(own_desktop_read_allowed(*db_, "desktop", "os_tool", os_tool, get_state));
  EXPECT_EQ(get("computer_approval_state"), "idle");
  EXPECT_TRUE(own_desktop_read_allowed(*db_, "desktop", "vision_analysis", vision, Json{{"input", "x"}}));
  set("computer_session_state", "trusted_session");
  set("computer_supervision_mode", "trusted_auto_run");
  const std::string count = get("computer_session_action_count");
  EXPECT_TRUE(own_desktop_read_allowed(*db_, "desktop", "os_tool", os_tool, get_state));
  EXPECT_EQ(get("computer_session_action_count"), count);
}

// A launch passes only as the program the allowlist names, for os_tool, app_launcher and a desktop
// script alike: a script named exactly like the entry outside PATH, a name holding the entry, a
// folder named like it, a link named like it that leads elsewhere and a relative path are each
// refused in words that say which program the entry means. The program the entry names on PATH
// runs, by name and by its full path, and the prompt shows which file that is.
TEST_F(ComputerGateTest, LaunchesOnlyTheProgramTheAllowlistNames) {
  namespace fs = std::filesystem;
  start();
  set("computer_session_state", "trusted_session");
  set("computer_supervision_mode", "trusted_auto_run");
  set("computer_supervision_allowlist", "kvedit");
  kelvarin::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path ran = root / "ran.txt";
  auto program = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho \"$0\" >> '" << ran.string() << "'\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  };
  const std::string allowed = program(root / "bin" / "kvedit");
  const std::string holding = program(root / "bin" / "kvedit-gedit-chromium-code");
  const std::string cloned = program(root / "clone" / "kvedit");
  const std::string really = program(root / "clone" / "not-kvedit-really.sh");
  const std::string in_folder = program(root / "kvedit" / "run.sh");
  fs::create_directories(root / "links");
  fs::create_symlink("/bin/sh", root / "links" / "kvedit");
  const std::string link = (root / "links" / "kvedit").string();
  kelvarin::testing::ScopedEnv path("PATH", (root / "bin").string() + ":/usr/bin:/bin");
  kelvarin::testing::ScopedCurrentPath here(root / "clone");

  Tool ui = make_tool("ui_automation");
  ui.script_path = "agents-scripts/desktop/ui_automation.py";
  const Tool launcher = make_tool("app_launcher");
  Tool paddle = make_tool("paddle_ui_automation");
  paddle.script_path = "agents-scripts/desktop/paddle_ui_automation.py";
  // Each way a tool takes the program to launch: a member beside an action, or a command line.
  struct Form {
    const char* tool;
    const Tool* row;
    const char* action;  // with `key`: {"action": action, key: target}; else {"input": line + target}
    const char* key;
    const char* line;
    Json input(const std::string& target) const {
      if (!key) return Json{{"input", line + target}};
      Json in{{key, target}};
      if (action) in["action"] = action;
      return in;
    }
  };
  const Form forms[] = {
      {"os_tool", &os_tool, "launch", "app", nullptr},
      {"os_tool", &os_tool, nullptr, nullptr, "launch "},
      {"app_launcher", &launcher, nullptr, "app", nullptr},
      {"app_launcher", &launcher, nullptr, nullptr, ""},
      {"ui_automation", &ui, "launch", "app", nullptr},
      {"ui_automation", &ui, "search", "app", nullptr},
      {"ui_automation", &ui, nullptr, nullptr, "launch --app "},
      {"paddle_ui_automation", &paddle, "Launch", "app", nullptr},
      {"paddle_ui_automation", &paddle, nullptr, nullptr, "launch "},
  };
  const std::string means = "the allowlist's \"kvedit\" means " + allowed;
  const std::pair<std::string, std::string> refused[] = {
      {cloned, "it runs " + cloned + "; " + means},
      {"./kvedit", "it runs " + cloned + "; " + means},
      {"../clone/kvedit", "it runs " + cloned + "; " + means},
      {really, "it runs " + really + "; " + means},
      {in_folder, "it runs " + in_folder},  // a folder named like it is no part of a program's name
      {"kvedit-gedit-chromium-code", "it runs " + holding + "; " + means},
      {"not-kvedit-really", "it names no program found here; " + means},
      {(root / "kvedit").string(), "it names no program found here; " + means},
      {link, "it runs " + fs::canonical("/bin/sh").string() + "; " + means},
  };
  for (const auto& form : forms)
    for (const auto& [target, why] : refused) {
      const Json input = form.input(target);
      const auto out = evaluate_computer_gate(*db_, "desktop", form.tool, *form.row, input);
      EXPECT_FALSE(out.allowed) << form.tool << " " << input.dump();
      EXPECT_EQ(out.refusal.value_or(""), "The requested target '" + target +
                                              "' does not match the current computer allowlist: " + why +
                                              ". Narrow the action or update the allowlist in Computer Control.")
          << form.tool << " " << input.dump();
    }

  size_t runs = 0;
  for (const std::string& target : {std::string("kvedit"), allowed}) {
    for (const auto& form : forms) {
      const Json input = form.input(target);
      const auto out = evaluate_computer_gate(*db_, "desktop", form.tool, *form.row, input);
      EXPECT_TRUE(out.allowed) << form.tool << " " << input.dump() << ": " << out.refusal.value_or("");
      // The desktop scripts need a desktop to start anything; the gate's answer is what they share.
      if (!out.allowed || form.row == &ui || form.row == &paddle) continue;
      auto result = std::string_view(form.tool) == "os_tool" ? run_os_tool(input) : app_launcher(input);
      ASSERT_TRUE(result) << tool_error_message(result.error());
      ++runs;
    }
  }
  // The allowed program ran once per allowed call (it is detached: wait for its lines); no other did.
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(ran);
    lines.assign(std::istreambuf_iterator<char>(in), {});
    if (std::count(lines.begin(), lines.end(), '\n') >= static_cast<long>(runs)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(runs, 8u);  // os_tool and app_launcher, each form, by name and by full path
  std::string expected;
  for (size_t i = 0; i < runs; ++i) expected += allowed + "\n";
  EXPECT_EQ(lines, expected);

  // The prompt names the file that would run.
  EXPECT_EQ(describe_computer_action("os_tool", Json{{"action", "launch"}, {"app", "kvedit"}}),
            "os_tool -> launch \"kvedit\" (runs \"" + allowed + "\")");
  EXPECT_EQ(describe_computer_action("ui_automation", Json{{"action", "launch"}, {"app", "kvedit"}}, ui.script_path),
            "ui_automation -> {\"action\":\"launch\",\"app\":\"kvedit\"} (runs \"" + allowed + "\")");
  EXPECT_EQ(describe_computer_action("os_tool", Json{{"action", "launch"}, {"app", link}}),
            "os_tool -> launch \"" + link + "\" (leads to \"" + fs::canonical("/bin/sh").string() + "\")");
  EXPECT_EQ(describe_computer_action("app_launcher", Json{{"app", link}}),
            "app_launcher -> {\"app\":\"" + link + "\"} (\"" + link + "\" leads to \"" +
                fs::canonical("/bin/sh").string() + "\")");
  EXPECT_EQ(describe_computer_action("os_tool", Json{{"action", "launch"}, {"app", cloned}}),
            "os_tool -> launch \"" + cloned + "\"");
}

// Keys and pointer input need a window to go to that is not Kelvarin's own, in every mode and
// with or without an allowlist; the refusal says why in words.
TEST(ComputerGateDecision, InputNeedsADestinationThatIsNotKelvarins) {
  using Kind = GateDecision::Kind;
  using os_tool::DesktopWindow;
  using os_tool::WindowLookup;
  constexpr const char* kFirst = "focus the target window first.";
  struct Case {
    const char* name;
    WindowLookup window;
    std::string refusal;  // empty: allowed
  };
  const Case cases[] = {
      {"the focused window", {DesktopWindow{"Terminal", "xterm", 5}, false, "with the keyboard focus", ""}, ""},
      {"Kelvarin holds the focus, nothing before it",
       {std::nullopt, false, "with the keyboard focus", "kelvarin_focused"},
       std::string("The keys would go to Kelvarin's own window: it holds the keyboard focus and no other window was "
                   "active before it. Kelvarin never acts on its own window; ") +
           kFirst},
      {"the point on Kelvarin's window",
       {std::nullopt, false, "at (700, 470)", "kelvarin_at_point"},
       std::string("The point (700, 470) lies on Kelvarin's own window, which no desktop action may touch; ") + kFirst},
      {"a scroll with the pointer on Kelvarin's window",
       {std::nullopt, false, "under the pointer", "kelvarin_at_point"},
       "The pointer lies on Kelvarin's own window, which no desktop action may touch; move it over the target window "
       "first."},
      {"no focus anywhere",
       {std::nullopt, false, "with the keyboard focus", "no_focus"},
       std::string("No window holds the keyboard focus, so the keys would go nowhere; ") + kFirst},
      {"the bare desktop",
       {std::nullopt, false, "at (5, 5)", "bare_desktop"},
       std::string("No window lies at (5, 5): there is nothing to act on there; ") + kFirst},
      {"not readable",
       {std::nullopt, true, "under the pointer", ""},
       std::string("The window under the pointer could not be read, so nothing is sent; ") + kFirst},
  };
  for (const char* mode : {"trusted_auto_run", "approval_required"}) {
    auto s = policy(mode, std::string_view(mode) == "trusted_auto_run" ? "trusted_session" : "approval_session");
    for (const auto& c : cases) {
      GateCall call = os_call();
      call.window = c.window;
      call.input_destination = true;
      const auto d = decide_computer_gate(s, call, 0);
      if (c.refusal.empty()) {
        EXPECT_NE(d.kind, Kind::kRefuse) << c.name;
      } else {
        EXPECT_EQ(d.kind, Kind::kRefuse) << c.name;
        EXPECT_EQ(d.refusal, c.refusal) << c.name;
        EXPECT_FALSE(d.holds_for_every_action) << c.name;
      }
    }
  }
  // Shown with the action as clicks are: the window, or that it is Kelvarin's.
  EXPECT_EQ(os_tool::landing_text({DesktopWindow{"Terminal", "xterm", 5}, false, "x", ""}),
            " in window \"Terminal\" (xterm)");
  EXPECT_EQ(os_tool::landing_text({std::nullopt, false, "x", "kelvarin_focused"}), " in Kelvarin's own window");
}
