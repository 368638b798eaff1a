// The Computer and Settings pages' operations over the real route table: an approval or a
// rejection names the action it was shown, guard values that would switch a guard off are
// refused with their reason, session keys cannot be written as settings, what widens supervision
// (what changes what runs too) waits with a 409 while the agent acts on the desktop, and the
// health check answers as a job.
#include <gtest/gtest.h>

#include <optional>

#include "backend/agents.h"
#include "backend/computer_session.h"
#include "backend/desktop_acting.h"
#include "backend/query.h"
#include "backend/settings.h"
#include "backend/supervisors.h"
#include "backend/tools.h"
#include "backend/versions.h"
#include "server/api_test_fixture.h"

namespace kelvarin::server {
namespace {

using ComputerApiTest = testing::ApiTest;

// Approve and Reject both name the action the page showed: a page still showing an action that
// has since been rejected elsewhere, and a newer one held, approves and rejects nothing.
TEST_F(ComputerApiTest, ApproveAndRejectNameTheActionTheyWereShown) {
  // The session state read back below comes from this call. It goes through the route table, as
  // the page's button would, while the action itself is then held straight in the backend on the
  // same database, so no agent run or model answer is needed.
  ASSERT_EQ(call("start_approval_session").first, 200);
  auto first = request_computer_approval(db(), "computer", "os_tool", "Click at (1, 2)", R"({"x":1})");
  ASSERT_TRUE(first);
  auto [status, record] = call("load_computer_supervision");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(record["session_state"], "approval_session");
  EXPECT_EQ(record["approval_state"], "pending");
  EXPECT_EQ(record["pending_action"], "Click at (1, 2)");
  // This token is what ties a later answer to this one action. The page gets it from here and
  // sends it back with Approve or Reject.
  EXPECT_EQ(record["pending_token"], first->token);

  // Rejected in another tab; a new action is held.
  ASSERT_EQ(call("reject_computer_action", {{"token", first->token}}).first, 200);
  auto second = request_computer_approval(db(), "computer", "os_tool", "Type 'rm -rf'", R"({"t":1})");
  ASSERT_TRUE(second);
  // The refusals below only mean something if a second action really is waiting, so this is
  // checked before any stale token is sent.
  ASSERT_TRUE(second->held);
  // Both operations get the first action's token and then no token at all. The held action is
  // checked after both calls, so a refusal that still cleared or approved it would show here.
  for (const char* op : {"approve_computer_action", "reject_computer_action"}) {
    auto [stale, refusal] = call(op, {{"token", first->token}});
    EXPECT_EQ(stale, 400) << op;
    // The first letter of the operation picks the noun: "approve_computer_action" expects "This
    // approval names an action...", "reject_computer_action" expects "This rejection names an
    // action...".
    EXPECT_EQ(refusal["error"]["message"],
              std::string("This ") + (op[0] == 'a' ? "approval" : "rejection") +
                  " names an action that is no longer pending. Review the pending action again.")
        << op;
    // A missing token is refused as well; it does not stand for whatever happens to be pending.
    EXPECT_EQ(call(op, Json::object()).first, 400) << op;
    EXPECT_EQ(get_setting(db(), "computer_approval_state"), "pending") << op;
    EXPECT_EQ(get_setting(db(), "computer_pending_action"), "Type 'rm -rf'") << op;
  }

  // The same operation with the current token goes through, so the refusals above were due to the
  // token and not to the session.
  ASSERT_EQ(call("approve_computer_action", {{"token", second->token}}).first, 200);
  EXPECT_EQ(get_setting(db(), "computer_approval_state"), "approved_once");
  // An approved action not yet run can still be taken back.
  ASSERT_EQ(call("reject_computer_action", {{"token", second->token}}).first, 200);
  auto [after_status, after] = call("load_computer_supervision");
  EXPECT_EQ(after["approval_state"], "idle");
  EXPECT_EQ(after["pending_token"], "");
  // The token was used up by the rejection: sent once more, it finds nothing pending and is
  // refused.
  EXPECT_EQ(call("reject_computer_action", {{"token", second->token}}).first, 400);
}

// The cases share one database, so each starts in the state the one before it left: observing,
// trusted, paused, emergency stopped, idle, approval. Reordering them tests other transitions.
TEST_F(ComputerApiTest, SessionTransitions) {
  struct Case {
    const char* op;
    const char* state;
  };
  for (const Case& c :
       {Case{"start_observation_session", "observing"}, Case{"start_trusted_session", "trusted_session"},
        Case{"pause_computer_session", "paused"}, Case{"emergency_stop_computer_session", "emergency_stopped"},
        Case{"end_computer_session", "idle"}, Case{"start_approval_session", "approval_session"}}) {
    // A failed step ends the test, because the next case would start from the wrong state.
    ASSERT_EQ(call(c.op).first, 200) << c.op;
    EXPECT_EQ(call("load_computer_supervision").second["session_state"], c.state) << c.op;
  }
}

// A refused save must leave the stored value as it was, and an accepted one must store exactly the
// text sent.
TEST_F(ComputerApiTest, SaveSettingRefusesWithItsReason) {
  struct Case {
    const char* key;
    const char* value;
    int status;
  };
  // "trusted_session" is a real session state, yet it is refused here because of its key. For the
  // action limit it is the value that counts: "0" is refused and "3" is stored under the same key.
  const Case cases[] = {
      {"computer_supervision_max_actions", "0", 400},     {"computer_supervision_session_timeout_ms", "5000", 400},
      {"computer_session_state", "trusted_session", 400}, {"computer_supervision_max_actions", "3", 200},
      {"default_chat_model", "fake-model:latest", 200},
  };
  for (const auto& c : cases) {
    // Read anew for each case, so the test need not know the defaults. After the refused "0" the
    // limit must equal this value; after "3" it must be "3".
    const std::string before = get_setting(db(), c.key);
    auto [status, body] = call("save_setting", {{"key", c.key}, {"value", c.value}});
    EXPECT_EQ(status, c.status) << c.key << " " << body.dump();
    EXPECT_EQ(get_setting(db(), c.key), c.status == 200 ? std::string(c.value) : before) << c.key;
  }
  // Sent again for the wording alone, which the table does not check.
  auto [status, body] = call("save_setting", {{"key", "computer_supervision_max_actions"}, {"value", "0"}});
  EXPECT_EQ(body["error"]["message"], "Maximum actions per session must be a whole number of at least 1.");
}

TEST_F(ComputerApiTest, WhileTheAgentActsWhatWidensWaitsAndWhatNarrowsRuns) {
  // The session and the held action are set up before the acting scope below, since starting a
  // trusted session is itself refused once that scope exists.
  ASSERT_EQ(call("start_trusted_session").first, 200);
  auto hold = request_computer_approval(db(), "computer", "os_tool", "Click at (1, 2)", R"({"x":1})");
  ASSERT_TRUE(hold);
  const std::string token = hold->token;
  // Lives to the end of the test, so every call in the table is made while the agent counts as
  // acting.
  const DesktopActingScope acting;
  struct Case {
    const char* op;
    Json args;
    int status;
  };
  // The order matters, as a save is judged against what is stored by then. The allowlist becomes
  // "gedit", so "gedit\nxterm" would add an entry and waits. The rejection still finds its action
  // because the approval before it was refused.
  const Case cases[] = {
      {"start_trusted_session", Json::object(), 409},
      {"start_approval_session", Json::object(), 409},
      {"approve_computer_action", {{"token", token}}, 409},
      {"save_setting", {{"key", "computer_supervision_mode"}, {"value", "trusted_auto_run"}}, 409},
      {"save_setting", {{"key", "computer_supervision_max_actions"}, {"value", "50"}}, 409},
      {"save_setting", {{"key", "computer_supervision_session_timeout_ms"}, {"value", "900000"}}, 409},
      {"save_setting", {{"key", "computer_supervision_allowlist"}, {"value", "gedit"}}, 200},
      {"save_setting", {{"key", "computer_supervision_allowlist"}, {"value", "gedit\nxterm"}}, 409},
      {"save_setting", {{"key", "computer_supervision_max_actions"}, {"value", "3"}}, 200},
      {"save_setting", {{"key", "computer_supervision_mode"}, {"value", "observe_only"}}, 200},
      {"save_setting", {{"key", "max_iterations"}, {"value", "12"}}, 200},
      {"reject_computer_action", {{"token", token}}, 200},
      {"pause_computer_session", Json::object(), 200},
      {"emergency_stop_computer_session", Json::object(), 200},
      {"end_computer_session", Json::object(), 200},
      {"start_observation_session", Json::object(), 200},
  };
  for (const Case& c : cases) {
    auto [status, body] = call(c.op, c.args);
    EXPECT_EQ(status, c.status) << c.op << " " << c.args.dump() << " " << body.dump();
    if (c.status == 409) {
      EXPECT_EQ(body["error"]["message"], kDesktopActingRefusal) << c.op;
      EXPECT_EQ(body["error"]["type"], "conflict") << c.op;
    }
  }
  EXPECT_EQ(get_setting(db(), "computer_supervision_max_actions"), "3");
  // Only the refused value is ruled out here, so the test does not depend on the default timeout.
  EXPECT_NE(get_setting(db(), "computer_supervision_session_timeout_ms"), "900000");
  EXPECT_EQ(get_setting(db(), "computer_supervision_allowlist"), "gedit");
  // Left by the last case; the pause, the emergency stop and the end before it each ran too.
  EXPECT_EQ(get_setting(db(), "computer_session_state"), "observing");
}

// What changes what runs widens supervision too: a tool's code, script path, name, language,
// required intent or a less strict safety level, a new tool, a tool an agent gains and an agent
// a supervisor gains wait while the agent acts, and so does any change whose stored value cannot
// be read. Taking a tool or an agent away, a stricter level and a new description run.
TEST_F(ComputerApiTest, WhileTheAgentActsWhatChangesWhatRunsWaits) {
  auto before = list_tools(db());
  ASSERT_TRUE(before);
  // Counted before the test adds tools of its own, to show at the end that the refused create_tool
  // added none.
  const size_t seeded = before->size();
  auto raw = [&](const std::string& sql) { ASSERT_TRUE(backend::execute(db(), sql, {})) << sql; };
  auto tool = create_tool(db(), "kv_tool", "d", "python");
  auto spare_tool = create_tool(db(), "kv_spare", "d", "python");
  auto odd_tool = create_tool(db(), "kv_odd", "d", "python");
  auto agent = create_agent(db(), "kv_agent", "d", "desktop");
  auto spare_agent = create_agent(db(), "kv_spare_agent", "d", "desktop");
  auto supervisor = create_supervisor(db(), "kv_supervisor", "d", "kv_desktop");
  ASSERT_TRUE(tool && spare_tool && odd_tool && agent && spare_agent && supervisor);
  // The starting point the edits are measured from: with "high" stored, "standard" is less strict
  // and must wait, while "dangerous" is stricter and may run.
  ToolFields start;
  start.code = "print(1)";
  start.safety_level = "high";
  ASSERT_TRUE(update_tool_fields(db(), *tool, start));
  // These two links give the removals at the end of the table something to take away.
  ASSERT_TRUE(add_agent_tool(db(), *agent, *tool));
  ASSERT_TRUE(add_supervisor_agent(db(), *supervisor, *agent));
  // The old version holds "print(0)" while the tool holds "print(1)", so restoring it would change
  // what runs.
  ASSERT_TRUE(create_version(db(), "tool", *tool, "v-old", "print(0)", "old"));
  auto versions = list_versions(db(), "tool", *tool);
  ASSERT_TRUE(versions && !versions->empty());
  // Saved as text first so that the raw UPDATE below has a row to change; an UPDATE that matches
  // no row does nothing.
  ASSERT_TRUE(set_setting(db(), "computer_supervision_allowlist", "kvedit"));
  // Makes the later "3" a lower limit whatever the default is.
  ASSERT_TRUE(set_setting(db(), "computer_supervision_max_actions", "7"));
  // Values written behind the program's back, as a tool with sqlite3 could: not text.
  raw("UPDATE settings SET value = X'FF00' WHERE key = 'computer_supervision_allowlist'");
  raw("UPDATE tools SET safety_level = X'FF' WHERE name = 'kv_odd'");
  const auto id = [](int64_t v) { return std::to_string(v); };
  // Builds an update_tool call that names just the fields under test.
  const auto edit = [&](int64_t tool_id, Json fields) {
    return Json{{"tool_id", id(tool_id)}, {"fields", std::move(fields)}};
  };
  const Json agent_tool{{"agent_id", id(*agent)}, {"tool_id", id(*tool)}};
  const Json supervisor_agent{{"supervisor_id", id(*supervisor)}, {"agent_id", id(*agent)}};

  const DesktopActingScope acting;
  struct Case {
    const char* op;
    Json args;
    int status;
  };
  // The refused edits come first, so the tool still holds its starting values when the accepted
  // ones run. A description sent with "print(2)" waits as a whole, but with "print(1)", the code
  // already stored, it runs. Against the unreadable allowlist even "kvedit", its earlier text,
  // waits, and so does a mere description on kv_odd.
  const Case cases[] = {
      {"create_tool", Json::object(), 409},
      {"update_tool", edit(*tool, {{"code", "print(2)"}}), 409},
      {"update_tool", edit(*tool, {{"script_path", "agents-scripts/desktop/kv.py"}}), 409},
      {"update_tool", edit(*tool, {{"script_path", nullptr}}), 409},
      {"update_tool", edit(*tool, {{"name", "os_tool"}}), 409},
      {"update_tool", edit(*tool, {{"language", "rust"}}), 409},
      {"update_tool", edit(*tool, {{"required_intent", "anything"}}), 409},
      {"update_tool", edit(*tool, {{"safety_level", "standard"}}), 409},
      {"update_tool", edit(*tool, {{"description", "new words"}, {"code", "print(2)"}}), 409},
      {"publish_tool_snapshot", {{"tool_id", id(*tool)}, {"code", "print(3)"}}, 409},
      {"restore_version",
       {{"entity_type", "tool"}, {"entity_id", id(*tool)}, {"version_id", id(versions->front().id)}},
       409},
      {"add_agent_tool", {{"agent_id", id(*agent)}, {"tool_id", id(*spare_tool)}}, 409},
      {"add_supervisor_agent", {{"supervisor_id", id(*supervisor)}, {"agent_id", id(*spare_agent)}}, 409},
      // stored values that cannot be read
      {"save_setting", {{"key", "computer_supervision_allowlist"}, {"value", ""}}, 409},
      {"save_setting", {{"key", "computer_supervision_allowlist"}, {"value", "kvedit"}}, 409},
      {"update_tool", edit(*odd_tool, {{"description", "new words"}}), 409},
      // what narrows, or changes nothing that runs
      {"update_tool", edit(*tool, {{"description", "new words"}, {"code", "print(1)"}}), 200},
      {"update_tool", edit(*tool, {{"safety_level", "dangerous"}}), 200},
      {"save_setting", {{"key", "computer_supervision_max_actions"}, {"value", "3"}}, 200},
      {"remove_agent_tool", agent_tool, 200},
      {"remove_supervisor_agent", supervisor_agent, 200},
  };
  for (const Case& c : cases) {
    auto [status, body] = call(c.op, c.args);
    EXPECT_EQ(status, c.status) << c.op << " " << c.args.dump() << " " << body.dump();
    if (c.status == 409)
      EXPECT_EQ(body["error"]["message"], std::string(kDesktopActingRefusal)) << c.op << " " << c.args.dump();
  }
  // Gives kv_odd a readable level again before the tools are listed.
  raw("UPDATE tools SET safety_level = 'standard' WHERE name = 'kv_odd'");
  auto tools = list_tools(db());
  ASSERT_TRUE(tools) << tools.error().to_string();
  // The test's own tools are told apart by their prefix and subtracted. Had create_tool added one
  // under another name, the difference would be one more than the seeded count.
  size_t ours = 0;
  for (const Tool& t : *tools) ours += t.name.starts_with("kv_") ? 1 : 0;
  EXPECT_EQ(tools->size() - ours, seeded) << "no tool was created";
  // Name, code and language must be as set up, which shows the refused edits left nothing behind;
  // the level and the description come from the two accepted edits.
  for (const Tool& t : *tools)
    if (t.id == *tool) {
      EXPECT_EQ(t.name, "kv_tool");
      EXPECT_EQ(t.code, "print(1)");
      EXPECT_EQ(t.language, "python");
      EXPECT_EQ(t.safety_level, "dangerous");
      EXPECT_EQ(t.description, "new words");
      EXPECT_EQ(t.script_path.value_or(""), "");
    }
  // Gives -1 when the query fails or yields no value, so an error cannot pass for the expected 0.
  const auto count = [&](const char* sql, int64_t owner) {
    auto n = db().pool->with([&](db::Connection& c) { return c.query_i64(sql, {owner}); });
    return n && *n ? **n : -1;
  };
  // Zero shows two things: the existing link was removed, and the refused link to the spare tool
  // was never written. The supervisor's count below does the same for the spare agent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_tools WHERE agent_id = ?", *agent), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisor_agents WHERE supervisor_id = ?", *supervisor), 0);
  EXPECT_EQ(get_setting(db(), "computer_supervision_max_actions"), "3");
}

TEST_F(ComputerApiTest, HealthCheckAnswersAsAJob) {
  auto [status, body] = call("check_runtime_health");
  ASSERT_EQ(status, 200) << body.dump();
  // The call names no pool, so its job runs on the fixture's own, and that is the one to wait on.
  // The answer to the call carries only the job's id used here; the findings are in the job's
  // result.
  auto done = jobs_->wait(body["job_id"].get<std::string>());
  ASSERT_TRUE(done);
  ASSERT_EQ(done->state, JobState::kCompleted) << done->error;
  const Json& h = done->result;
  EXPECT_EQ(h["ollama_reachable"], true);
  // The answer comes from the fake model server that OLLAMA_HOST names. This test adds no rules to
  // it, so the list is what that server offers by itself.
  EXPECT_EQ(h["models"], Json::array({"qwen2.5:7b-instruct"}));
  EXPECT_EQ(h["native_tools_active"], true);
  // The time differs on each run, so only its length is checked: a form such as "2000-01-01
  // 00:00:00" has 19 characters.
  EXPECT_EQ(h["checked_at"].get<std::string>().size(), 19u);
}

}  // namespace
}  // namespace kelvarin::server
