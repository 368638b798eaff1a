// The operations of the agents and tools workshops: field saves write only their fields, versions
// are picked by id even when tags repeat, and a test run is a job that judges the draft's output,
// stops a draft at the time limit and keeps it away from the program's files.
#include <gtest/gtest.h>

#include <optional>

#include "backend/agents.h"
#include "backend/tools.h"
#include "backend/versions.h"
#include "server/api_test_fixture.h"

namespace kelvarin::server {
namespace {

// The tests send an operation through call and then check its effect by a second route, either the
// database functions or another operation, so a reply that only claims success is not enough.
// Records are read afresh after each change, and refusals are followed by a check that the stored
// data did not move. Drafts run as jobs: run starts one, waits for it and hands back its result,
// so the tests can treat it as a plain call. Messages meant for the user are compared word for
// word, so a change of wording in the program has to be made here too.
class WorkshopsApiTest : public testing::ApiTest {
 protected:
  WorkshopsApiTest() : ApiTest(2) {}
  // Reads the whole list on each call, so the answer reflects the latest save. An unknown id marks
  // the test as failed but returns an empty Tool, because the fatal ASSERT macros cannot be used
  // in a function that returns a value.
  Tool tool(int64_t id) {
    auto tools = list_tools(db());
    for (auto& t : *tools)
      if (t.id == id) return t;
    ADD_FAILURE() << "no tool " << id;
    return {};
  }
  // Creates the tool through the operation with no arguments, so it carries the program's
  // defaults. The id arrives as a decimal string and is turned into a number for the database
  // functions.
  int64_t new_tool() {
    auto [status, body] = call("create_tool", Json::object());
    EXPECT_EQ(status, 200) << body.dump();
    return std::stoll(body["tool_id"].get<std::string>());
  }
  // Runs a test job to its end and answers its result (or its error as "error").
  Json run(int64_t tool_id, const std::string& code, const std::string& expected,
           std::optional<int64_t> case_id = std::nullopt, const std::string& input = "") {
    // Without a case id the argument is sent as null, not left out. The language is fixed, so
    // drafts passed to this helper must be Python.
    auto [status, body] = call("run_tool_test", {{"tool_id", std::to_string(tool_id)},
                                                 {"language", "python"},
                                                 {"code", code},
                                                 {"input", input},
                                                 {"expected_substring", expected},
                                                 {"test_case_id", case_id ? Json(std::to_string(*case_id)) : Json()}});
    EXPECT_EQ(status, 200) << body.dump();
    // The call above only starts the job and answers with its id; the verdict exists once the wait
    // returns.
    auto done = jobs_->wait(body["job_id"]);
    // A draft that fails its test or runs out of time is still a completed job, with "fail" as its
    // status. The error branch is for a job that did not complete or could not be found.
    if (!done || done->state != JobState::kCompleted) return Json{{"error", done ? done->error : "lost"}};
    return done->result;
  }
};

TEST_F(WorkshopsApiTest, ANewToolStartsAsPythonAndFieldSavesWriteOnlyTheirFields) {
  const int64_t id = new_tool();
  const std::string sid = std::to_string(id);
  EXPECT_EQ(tool(id).language, "python");
  // Puts code in place behind the operations' back, to prove later that saving other fields leaves
  // it alone.
  ASSERT_TRUE(update_tool_fields(db(), id, ToolFields{.code = std::string("print('stored')")}));

  // Two quick saves of two fields, one after the other: both survive, blanks included.
  EXPECT_EQ(call("update_tool", {{"tool_id", sid}, {"fields", {{"name", "  spaced"}}}}).first, 200);
  EXPECT_EQ(call("update_tool", {{"tool_id", sid}, {"fields", {{"description", "\tdesc"}}}}).first, 200);
  // Null and blank are kept apart: the null script path is stored as no value, while the single
  // space stays a one-character string.
  EXPECT_EQ(
      call("update_tool", {{"tool_id", sid}, {"fields", {{"script_path", nullptr}, {"required_intent", " "}}}}).first,
      200);
  const Tool t = tool(id);
  EXPECT_EQ(t.name, "  spaced");
  EXPECT_EQ(t.description, "\tdesc");
  EXPECT_EQ(t.code, "print('stored')");
  EXPECT_EQ(t.script_path, std::nullopt);
  EXPECT_EQ(t.required_intent, std::optional<std::string>(" "));

  struct Refusal {
    Json args;
    int status;
    std::string message;
  };
  // A bad value gives 400 and names the field; a valid request for a tool that is not there gives
  // 404.
  const Refusal refusals[] = {
      {{{"tool_id", sid}, {"fields", {{"language", "cobol"}}}},
       400,
       "argument 'fields.language' must be python, rust or native"},
      {{{"tool_id", sid}, {"fields", {{"name", 3}}}}, 400, "argument 'fields.name' must be a string"},
      {{{"tool_id", "4242"}, {"fields", {{"name", "x"}}}}, 404, "tool 4242 does not exist"},
  };
  for (const auto& r : refusals) {
    auto [status, body] = call("update_tool", r.args);
    EXPECT_EQ(status, r.status) << r.args.dump();
    EXPECT_EQ(body["error"]["message"], r.message);
  }
  // The refused saves included one for the name, so the earlier name must still be stored, with
  // its leading spaces.
  EXPECT_EQ(tool(id).name, "  spaced");
}

TEST_F(WorkshopsApiTest, AgentSavesWriteOnlyTheirFields) {
  const int64_t id = *create_agent(db(), "A", "d", "core");
  const std::string sid = std::to_string(id);
  auto agent = [&] {
    auto agents = list_agents(db());
    for (auto& a : *agents)
      if (a.id == id) return a;
    return AgentInfo{};
  };
  // The test gives no model to create_agent, so it notes whichever one was stored and later checks
  // that the saves kept it.
  const std::string model = agent().model;
  EXPECT_EQ(call("update_agent", {{"agent_id", sid}, {"fields", {{"instructions", "  lead"}}}}).first, 200);
  EXPECT_EQ(call("update_agent", {{"agent_id", sid}, {"fields", {{"name", "B"}}}}).first, 200);
  const AgentInfo a = agent();
  EXPECT_EQ(a.name, "B");
  EXPECT_EQ(a.instructions, "  lead");
  EXPECT_EQ(a.description, "d");
  EXPECT_EQ(a.model, model);
  auto [status, body] = call("update_agent", {{"agent_id", "4242"}, {"fields", {{"name", "x"}}}});
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body["error"]["message"], "agent 4242 does not exist");
}

// A name the lists show is never saved blank, through any create or update: 400 in the page's
// words, and the stored name stays.
TEST_F(WorkshopsApiTest, BlankNamesAreRefusedInWords) {
  // One good record of each kind is made first, so that the updates below have a real id and only
  // the name is at fault.
  const std::string tool_id = std::to_string(new_tool());
  const std::string agent_id = std::to_string(*create_agent(db(), "Agent A", "d", "core"));
  auto [w_status, w_body] = call("create_workflow", Json::object());
  ASSERT_EQ(w_status, 200) << w_body.dump();
  const std::string workflow_id = w_body["workflow_id"].get<std::string>();
  // The refused create below reuses this record, domain included. The domain is already taken by
  // then, so the name must be checked before the database can object to the duplicate.
  const Json supervisor = {{"name", "Sup A"},
                           {"domain", "ledger"},
                           {"bypass_synthesizer", false},
                           {"fast_path_keywords", nullptr},
                           {"verification_agent_id", nullptr},
                           {"routing_priority", 0},
                           {"hide_evidence", false},
                           {"report_style", nullptr}};
  auto [s_status, s_body] = call("create_supervisor", {{"supervisor", supervisor}});
  ASSERT_EQ(s_status, 200) << s_body.dump();
  const std::string supervisor_id = s_body["id"].get<std::string>();
  const Json planner = {{"name", "Plan A"}, {"domain", "ledger"}};
  auto [p_status, p_body] = call("create_planner", {{"planner", planner}});
  ASSERT_EQ(p_status, 200) << p_body.dump();
  const std::string planner_id = p_body["id"].get<std::string>();

  // Takes the record by value, so the shared base records stay unchanged. The id is added only for
  // updates; creates are sent without one.
  auto named = [](Json record, const Json& name, const std::optional<std::string>& id = std::nullopt) {
    record["name"] = name;
    if (id) record["id"] = *id;
    return record;
  };
  // update_workflow takes its fields at the top level, not nested under a key as supervisors and
  // planners are, so the named record serves as the whole argument object.
  const Json workflow = {{"workflow_id", workflow_id},
                         {"description", nullptr},
                         {"trigger_type", "manual"},
                         {"trigger_config", nullptr},
                         {"status", "draft"}};
  // Blank covers the empty string as well as spaces, tabs and newlines, alone or mixed.
  const struct {
    const char* operation;
    Json args;
    const char* message;
  } cases[] = {
      {"update_tool", {{"tool_id", tool_id}, {"fields", {{"name", ""}}}}, "Give the tool a name before saving."},
      {"update_tool", {{"tool_id", tool_id}, {"fields", {{"name", " \t\n"}}}}, "Give the tool a name before saving."},
      {"update_agent", {{"agent_id", agent_id}, {"fields", {{"name", "   "}}}}, "Give the agent a name before saving."},
      {"create_supervisor", {{"supervisor", named(supervisor, "")}}, "Give the supervisor a name before saving."},
      {"update_supervisor",
       {{"supervisor", named(supervisor, " ", supervisor_id)}},
       "Give the supervisor a name before saving."},
      {"create_planner", {{"planner", named(planner, "\t")}}, "Give the planner a name before saving."},
      {"update_planner", {{"planner", named(planner, "", planner_id)}}, "Give the planner a name before saving."},
      {"update_workflow", named(workflow, "  "), "Give the workflow a name before saving."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args.dump());
    auto [status, body] = call(c.operation, c.args);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body["error"]["message"], c.message);
    EXPECT_EQ(body["error"]["type"], "invalid_request");
  }
  auto names_of = [&](const char* operation) {
    std::vector<std::string> names;
    for (const Json& row : call(operation, Json::object()).second) names.push_back(row["name"].get<std::string>());
    return names;
  };
  for (const char* list : {"list_tools", "list_agents", "list_supervisors", "list_planners", "list_workflows"}) {
    SCOPED_TRACE(list);
    // find_first_not_of gives npos both for an empty name and for one of whitespace only, so one
    // test covers both. For "New Tool" it gives 0, and the check passes.
    for (const std::string& name : names_of(list)) EXPECT_FALSE(name.find_first_not_of(" \t\n") == std::string::npos);
  }
  // The name the tool was created with is still there after two refused renames.
  EXPECT_EQ(tool(std::stoll(tool_id)).name, "New Tool");
}

TEST_F(WorkshopsApiTest, VersionsArePickedByIdWhenTagsRepeat) {
  const int64_t id = new_tool();
  const std::string sid = std::to_string(id);
  // Two snapshots within one second share a tag; each stays its own version.
  ASSERT_TRUE(update_tool_fields(db(), id, ToolFields{.code = std::string("one")}));
  ASSERT_TRUE(snapshot_tool_version(db(), id, "snapshot-20260101000000", "Version snapshot"));
  ASSERT_TRUE(update_tool_fields(db(), id, ToolFields{.code = std::string("two")}));
  ASSERT_TRUE(snapshot_tool_version(db(), id, "snapshot-20260101000000", "Version snapshot"));
  // The live code now differs from both snapshots, so a restore that did nothing could not go
  // unnoticed.
  ASSERT_TRUE(update_tool_fields(db(), id, ToolFields{.code = std::string("draft")}));

  auto [status, list] = call("list_versions", {{"entity_type", "tool"}, {"entity_id", sid}});
  ASSERT_EQ(status, 200) << list.dump();
  ASSERT_EQ(list.size(), 2u);
  const std::string newer = list[0]["id"], older = list[1]["id"];
  EXPECT_GT(std::stoll(newer), std::stoll(older));  // same second: the higher id first

  // Returns the body whatever the status, so the same helper serves for the content and for the
  // error of a missing version.
  auto content = [&](const std::string& version) {
    return call("get_version_content", {{"entity_type", "tool"}, {"entity_id", sid}, {"version_id", version}}).second;
  };
  // Both versions carry the same tag, so only a lookup by id can tell "one" from "two".
  EXPECT_EQ(content(older)["content"], "one");
  EXPECT_EQ(content(newer)["content"], "two");
  EXPECT_EQ(content("4242")["error"]["message"], "version 4242 of tool " + sid + " does not exist");

  auto [restored_status, restored] =
      call("restore_version", {{"entity_type", "tool"}, {"entity_id", sid}, {"version_id", older}});
  ASSERT_EQ(restored_status, 200) << restored.dump();
  EXPECT_EQ(restored["content"], "one");
  // Restoring writes to the tool itself, both the code and the version tag, besides returning the
  // content.
  EXPECT_EQ(tool(id).code, "one");
  EXPECT_EQ(tool(id).version, "snapshot-20260101000000");

  // A version of another record, or another kind, restores nothing.
  const int64_t other = new_tool();
  EXPECT_EQ(
      call("restore_version", {{"entity_type", "tool"}, {"entity_id", std::to_string(other)}, {"version_id", newer}})
          .first,
      404);
  // The version id is real but belongs to a tool, so asking for it as an agent's finds nothing.
  // The workflow kind on the next line is refused as an argument, hence 400 and not 404.
  EXPECT_EQ(call("restore_version", {{"entity_type", "agent"}, {"entity_id", sid}, {"version_id", newer}}).first, 404);
  EXPECT_EQ(call("list_versions", {{"entity_type", "workflow"}, {"entity_id", sid}}).first, 400);
  // The refused restores named the version holding "two", so "one" here shows that neither of them
  // was applied.
  EXPECT_EQ(tool(id).code, "one");

  // Publishing stores the editor's code and makes it the newest version.
  auto [pub_status, pub] = call("publish_tool_snapshot", {{"tool_id", sid}, {"code", "three"}});
  ASSERT_EQ(pub_status, 200) << pub.dump();
  EXPECT_EQ(tool(id).code, "three");
  EXPECT_EQ(tool(id).version, pub["version_tag"]);
  auto after = call("list_versions", {{"entity_type", "tool"}, {"entity_id", sid}}).second;
  // The list puts the newest first, so the published code must be in the first entry.
  EXPECT_EQ(content(after[0]["id"])["content"], "three");
  EXPECT_EQ(call("publish_tool_snapshot", {{"tool_id", "4242"}, {"code", "x"}}).first, 404);
}

TEST_F(WorkshopsApiTest, ATestRunJudgesTheDraftAndRecordsItOnTheCase) {
  const int64_t id = new_tool();
  ASSERT_EQ(call("create_tool_test_case",
                 {{"tool_id", std::to_string(id)}, {"name", "smoke"}, {"input", "a b"}, {"expected_substring", "  "}})
                .first,
            200);
  auto cases = *list_tool_test_cases(db(), id);
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].expected_substring, std::nullopt);  // a blank expectation is none
  const int64_t case_id = cases[0].id;

  struct Case {
    const char* code;
    const char* expected;
    const char* status;
    const char* status_text;
  };
  // The input sent below is "a  b" with two spaces. It is split into the arguments a and b, which
  // the first draft joins with one space, giving the expected "a b". Passed on as a single
  // argument it would print both spaces and not match.
  const Case runs[] = {
      {"import sys\nprint(' '.join(sys.argv[1:]))", "a b", "pass", "Tool test passed expected match."},
      {"print('hello')", "goodbye", "fail", "Tool test failed expected match."},
  };
  for (const Case& r : runs) {
    SCOPED_TRACE(r.code);
    Json result = run(id, r.code, r.expected, case_id, "a  b");
    EXPECT_EQ(result["status"], r.status) << result.dump();
    EXPECT_EQ(result["status_text"], r.status_text);
    // Read back after each run, because each run replaces the case's last result: the "fail" of
    // the second overwrites the "pass" of the first.
    auto stored = list_tool_test_cases(db(), id)->front();
    EXPECT_EQ(stored.last_status, std::optional<std::string>(r.status));
    EXPECT_EQ(stored.last_output, std::optional<std::string>(result["output"].get<std::string>()));
  }

  // A blank name is refused, and nothing is stored.
  auto [status, body] =
      call("create_tool_test_case",
           {{"tool_id", std::to_string(id)}, {"name", " "}, {"input", ""}, {"expected_substring", nullptr}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(body["error"]["message"], "Give the test case a name before saving.");
  EXPECT_EQ(list_tool_test_cases(db(), id)->size(), 1u);
}

TEST_F(WorkshopsApiTest, ADraftIsStoppedAtTheLimitAndCannotReachTheDatabase) {
  const int64_t id = new_tool();
  {
    // The short limit applies only inside this block. The next draft needs the usual limit, since
    // merely starting the interpreter could take longer than 300 ms.
    testing::ScopedEnv limit("KELVARIN_TOOL_TEST_TIMEOUT_MS", "300");
    // The expected text is empty, so the failure comes from the time limit and not from a
    // mismatch, and the status text says nothing of a match.
    Json looped = run(id, "while True:\n    pass\n", "");
    EXPECT_EQ(looped["status"], "fail");
    EXPECT_EQ(looped["output"], "Test Error: Tool test timed out after 300 ms");
    EXPECT_EQ(looped["status_text"], "Tool test failed.");
  }
  // The program's database lies in the working directory; the draft runs elsewhere.
  ASSERT_TRUE(std::filesystem::exists(dir_.path() / "kelvarin.db"));
  // An SQLite file begins with a 16-byte header containing "SQLite", so this draft would pass if
  // it could open the database by its relative name.
  Json peek = run(id, "print(open('kelvarin.db','rb').read(16))", "SQLite");
  EXPECT_EQ(peek["status"], "fail") << peek.dump();
  // The reason matters as well as the failure: a draft that broke for some other cause would also
  // report "fail".
  EXPECT_NE(peek["output"].get<std::string>().find("FileNotFoundError"), std::string::npos) << peek.dump();
}

TEST_F(WorkshopsApiTest, PreflightReportsOnTheInstructions) {
  struct Case {
    const char* instructions;
    const char* report;
  };
  // Empty instructions get their own report, with no syntax or length lines. The braces in "}}
  // then {{" count as template variables though they are in the wrong order, and its length is 2 +
  // 1 + 4 + 1 + 2 = 10. The last case has three characters of three bytes each in UTF-8 and must
  // report 3, not 9.
  const Case cases[] = {
      {"", "Agent preamble is empty. Please provide instructions."},
      {"a", "Syntax Check: Valid\nLength: 1 characters\nAgent instructions are ready for deployment."},
      {"}} then {{",
       "Syntax Check: Valid\nLength: 10 characters\nDetected template variables ({{...}}). Ensure these "
       "are populated at runtime.\nAgent instructions are ready for deployment."},
      {"═══", "Syntax Check: Valid\nLength: 3 characters\nAgent instructions are ready for deployment."},
  };
  for (const Case& c : cases) {
    auto [status, body] = call("preflight_check_agent", {{"instructions", c.instructions}});
    // Even the empty case answers 200, because the finding is in the report and not in the status.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["report"], c.report) << c.instructions;
  }
}

}  // namespace
}  // namespace kelvarin::server
