// Grounding of one step result against the desktop: which agent grounds which domain, the order
// in which the desktop state is read, native evidence that needs no model call, and the failed
// result of a mismatch. The desktop tools are scripted; the model is the fake server.
#include <gtest/gtest.h>

#include "engine/orchestrator/grounding.h"
#include "engine/run_fixture.h"
#include "engine/tests_support.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

// The raw response is a placeholder that differs from the scripted model replies, so a test can
// tell whether grounding replaced it.
SupervisorResult completed(std::string summary) {
  SupervisorResult r;
  r.status = "completed";
  r.summary = std::move(summary);
  r.raw_response = "{}";
  return r;
}

}  // namespace

// Tests steer a check through the members below: `agent_names_` sets who can ground,
// `vision_output_` what the screen reading returns, and `tool_calls_` records what was asked. The
// model's answer comes from the rules on `server_`.
class Grounding : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
  }
  // The agent list is rebuilt from `agent_names_` on each call, so a test can change the names
  // between two calls. Query and step carry the same text here; their separate roles are covered
  // by the task kinds test at the end.
  SupervisorResult ground(SupervisorResult result, const std::string& domain, const std::string& query) {
    std::vector<AgentInfo> agents;
    for (const auto& [id, name] : agent_names_) {
      AgentInfo a;
      a.id = id;
      a.name = name;
      a.instructions = "GROUNDING RULES";
      agents.push_back(a);
    }
    const std::string step = query;
    kelvarin::testing::LogCapture quiet;
    SupervisorResult out = ground_step_result(
        std::move(result),
        GroundingContext{engine(), agents, query, step, domain, std::chrono::milliseconds(5000), executor_});
    return out;
  }

  // The default agent bears the name that grounding looks for when a supervisor row names no
  // verification agent.
  std::vector<std::pair<int64_t, std::string>> agent_names_{{11, "Grounding Agent"}};
  std::vector<std::string> tool_calls_;
  std::string vision_output_;
  dispatcher::ToolExecutor executor_ = [this](const Tool& tool, const Json& input,
                                              std::stop_token) -> ToolResult<std::string> {
    // The call is recorded before its outcome is chosen, so a failing vision call is listed too.
    tool_calls_.push_back(tool.name + " " + to_compact(input));
    if (tool.name == "vision_analysis") {
      // An empty `vision_output_` stands for a failing vision tool, which is the starting state of
      // each test.
      if (vision_output_.empty()) return tool_fail(ToolError::execution_failed("vision_analysis", "no display"));
      return vision_output_;
    }
    return std::string(R"({"foreground_window":"Editor"})");
  };
};

TEST_F(Grounding, WhoGroundsWhichDomain) {
  // The model would reject whatever it is asked about. A failed result therefore proves that
  // grounding ran, and an unchanged one that it did not.
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "STATE_MISMATCH: nothing changed"}});
  struct Case {
    const char* name;
    std::string domain;
    std::optional<int64_t> verification_agent;
    std::string status;
    bool grounded;
  };
  // A web row falls back to the agent with the grounding name, while an office row is grounded
  // just when it names a verification agent. An id that is not in the list, 99, does not fall back
  // to the grounding agent even though that agent is present. The status is tested as well:
  // "unverified" passes through untouched.
  const std::vector<Case> cases = {
      {"grounding domain, Grounding Agent", "web", std::nullopt, "completed", true},
      {"not a grounding domain", "office", std::nullopt, "completed", false},
      {"verification agent named otherwise", "office", 12, "completed", true},
      {"verification agent missing from the list", "web", 99, "completed", false},
      {"unverified result is never grounded", "web", std::nullopt, "unverified", false},
      {"no supervisor row", "app", std::nullopt, "completed", false},
  };
  // Agent 12 joins the list and the grounding agent stays, so the cases differ by supervisor row
  // and status alone.
  agent_names_.push_back({12, "Checker"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without supervisor rows; otherwise the row of the previous case could
    // decide the domain.
    exec("DELETE FROM supervisors");
    if (c.domain != "app") {
      const int64_t id = add_supervisor(c.domain, std::nullopt);
      if (c.verification_agent)
        exec("UPDATE supervisors SET verification_agent_id = ? WHERE id = ?", {*c.verification_agent, id});
    }
    SupervisorResult r = completed("Done.");
    r.status = c.status;
    const SupervisorResult out = ground(r, c.domain, "Arrange the windows");
    // A mismatch replaces status and summary, and puts the model's reply into both the error and
    // the raw response.
    if (c.grounded) {
      EXPECT_EQ(out.status, "failed");
      EXPECT_EQ(out.summary, "Grounding verification failed.");
      EXPECT_EQ(out.error, "STATE_MISMATCH: nothing changed");
      EXPECT_EQ(out.raw_response, "STATE_MISMATCH: nothing changed");
      EXPECT_TRUE(out.artifacts.empty());
    } else {
      // The whole result is compared, so a skipped check may not alter a single compared field.
      EXPECT_EQ(out, r);
    }
  }
}

// Only the verdict the grounding model gives fails a step, never one it weighed in its reasoning.
TEST_F(Grounding, AMismatchInsideReasoningFailsNothing) {
  add_supervisor("web", std::nullopt);
  // Reasoning that is never closed runs to the end of the reply, so a mismatch in it is no
  // verdict. A closing tag without an opening one makes the text before it reasoning. In both
  // cases the step keeps its result.
  const struct {
    const char* name;
    std::string reply;
    std::optional<std::string> error;  // the mismatch, if the step fails
  } cases[] = {
      {"a mismatch", "STATE_MISMATCH: nothing changed", "STATE_MISMATCH: nothing changed"},
      {"a mismatch after closed reasoning", "<think>The window did not move.</think>\nSTATE_MISMATCH: nothing changed",
       "STATE_MISMATCH: nothing changed"},
      {"inside closed reasoning", "<think>If it were wrong I would say STATE_MISMATCH.</think>\nSTATE_MATCH",
       std::nullopt},
      {"inside reasoning never closed", "<think>\nThe window may not have moved.\nSTATE_MISMATCH", std::nullopt},
      {"inside closed <thinking>", "<thinking>STATE_MISMATCH?</thinking>\nThe windows are arranged.", std::nullopt},
      {"before a stray closing tag", "Could be STATE_MISMATCH.</think>\nSTATE_MATCH", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old rule is dropped first so that this round is answered with its own reply.
    server_.clear_rules();
    server_.add_rule(Json{{"path", "/api/chat"}, {"content", c.reply}});
    const SupervisorResult r = completed("Done.");
    const SupervisorResult out = ground(r, "web", "Arrange the windows");
    if (!c.error) {
      EXPECT_EQ(out, r);
      continue;
    }
    EXPECT_EQ(out.status, "failed");
    EXPECT_EQ(out.error, c.error);
    // The raw response keeps the complete reply, reasoning included, whereas the error starts at
    // the verdict.
    EXPECT_EQ(out.raw_response, c.reply);
  }
}

TEST_F(Grounding, DesktopStateIsReadThroughVisionFirstThenTheStateAction) {
  add_supervisor("web", std::nullopt);
  add_tool("vision_analysis", std::nullopt);
  add_tool("os_tool", std::nullopt);
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "STATE_VERIFIED"}});
  // The check's desktop reads pass the supervision gate like any other call: a session runs.
  exec(
      "INSERT INTO settings (id, key, value) VALUES (?, 'computer_supervision_mode', 'trusted_auto_run') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {next_id(db())});
  exec(
      "INSERT INTO settings (id, key, value) VALUES (?, 'computer_session_state', 'trusted_session') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {next_id(db())});

  // vision fails: the state action is asked
  SupervisorResult out = ground(completed("Done."), "web", "Arrange the windows");
  EXPECT_EQ(tool_calls_, (std::vector<std::string>{R"(vision_analysis {"input":"live desktop session"})",
                                                   R"(os_tool {"action":"get_state"})"}));
  EXPECT_FALSE(out.verified);  // the model's verification does not set the flag
  // The request is searched as dumped JSON, where the line breaks and quotes of the prompt are
  // escaped. That is why the raw string here spells out its backslashes.
  EXPECT_NE(server_.chat_requests().back().dump().find(R"(CONTEXT/UI STATE:\n{\"foreground_window\":\"Editor\"}\n\n)"),
            std::string::npos);

  // vision answers: the state action is not needed
  tool_calls_.clear();
  vision_output_ = "A desktop with two windows";
  ground(completed("Done."), "web", "Arrange the windows");
  EXPECT_EQ(tool_calls_.size(), 1u);

  // without a session the state action is not run (vision only reads; a stop holds both back)
  tool_calls_.clear();
  vision_output_.clear();
  // Vision still fails at this point, so the state action would be next in turn; the idle session
  // is what keeps it from running.
  exec("UPDATE settings SET value = 'idle' WHERE key = 'computer_session_state'");
  ground(completed("Done."), "web", "Arrange the windows");
  EXPECT_EQ(tool_calls_, (std::vector<std::string>{R"(vision_analysis {"input":"live desktop session"})"}));
  tool_calls_.clear();
  exec("UPDATE settings SET value = 'emergency_stopped' WHERE key = 'computer_session_state'");
  ground(completed("Done."), "web", "Arrange the windows");
  EXPECT_TRUE(tool_calls_.empty());
  // With both reads held back the model is still asked, and the state section of its prompt is
  // simply empty.
  EXPECT_NE(server_.chat_requests().back()["messages"].back()["content"].get<std::string>().find(
                "CONTEXT/UI STATE:\n\n\nEXECUTION SUMMARY:"),
            std::string::npos);
  // The session is restored so that the empty call list in the next part can be due to the agent's
  // name alone.
  exec("UPDATE settings SET value = 'trusted_session' WHERE key = 'computer_session_state'");

  // an agent with another name gets no desktop state
  tool_calls_.clear();
  agent_names_ = {{12, "Checker"}};
  exec("UPDATE supervisors SET verification_agent_id = 12");
  ground(completed("Done."), "web", "Arrange the windows");
  EXPECT_TRUE(tool_calls_.empty());
}

TEST_F(Grounding, NativeEvidenceVerifiesWithoutAModelCall) {
  add_supervisor("desktop", std::nullopt);
  // If the model were asked, this reply would fail the step, so a verified result must come from
  // the evidence.
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "STATE_MISMATCH: no"}});
  SupervisorResult processes = completed("Listed processes.");
  // The evidence names the listing action and holds a process, which answers the query without
  // looking at the desktop.
  processes.evidence = {R"({"action":"list_processes","background_processes":[{"name":"a"}]})"};
  EXPECT_TRUE(ground(processes, "desktop", "what processes are running").verified);
  EXPECT_TRUE(server_.chat_requests().empty());

  // a failure report that mentions a screenshot is no screenshot: the model decides
  SupervisorResult failure = completed("Could not take the screenshot: access denied.");
  // The summary contains the word "screenshot", but the result carries no evidence or artifact, so
  // the scripted mismatch applies. It is the first model request of this test.
  EXPECT_EQ(ground(failure, "desktop", "take a screenshot of my screen").status, "failed");
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

TEST_F(Grounding, SilentOrFailingModelLeavesTheResult) {
  add_supervisor("web", std::nullopt);
  // A grounding model that answers with a server error gives no verdict, and a missing verdict
  // must not turn a completed step into a failed one.
  server_.add_rule(Json{{"path", "/api/chat"}, {"status", 500}, {"body", R"({"error":"boom"})"}});
  const SupervisorResult r = completed("Done.");
  EXPECT_EQ(ground(r, "web", "Arrange the windows"), r);
}

TEST(GroundingTaskKinds, AreDecidedOnQueryAndStep) {
  // Letter case is ignored, and one kind does not bring another with it.
  auto k = grounding_task_kinds("Take a SCREENSHOT", "");
  EXPECT_TRUE(k.screenshot);
  EXPECT_FALSE(k.process);
  k = grounding_task_kinds("which tab is open", "in the browser");
  EXPECT_TRUE(k.browser);
  k = grounding_task_kinds("where is my resume", "");
  EXPECT_TRUE(k.file);
  // The query "list" says little by itself; the step text supplies "running apps", so both texts
  // have to be looked at.
  k = grounding_task_kinds("list", "running apps");
  EXPECT_TRUE(k.process);
}
