// A caller's mistakes through every operation of the route table: the same bad values (records
// that do not exist, values of the wrong kind, nothing at all) go to each one, and none may be
// answered 500, which is kept for the program's own faults. The named cases check the exact
// answer: a write to a record that does not exist is 404 naming it, a bad value 400, each with a
// readable message.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "backend/agents.h"
#include "backend/conversations.h"
#include "server/api_routes.h"
#include "server/api_test_fixture.h"

namespace kelvarin::server {
namespace {

// A well-formed decimal id that fits an int64, so it passes the argument readers and fails only
// when the record is looked up. The tests rely on no created record reaching this number.
// BadValuesAre400 spells the digits out in an expected message, so the two must change together.
constexpr const char* kUnknown = "4242424242";

// One value for every argument any operation reads, each of the right kind; the ids name nothing.
Json unknown_records() {
  // An operation that reads an argument name not found here would stop at the missing argument
  // with a 400 and never reach the record lookup. A new argument name in the route table therefore
  // needs a value in this function.
  Json args = Json::object();
  for (const char* key : {"conversation_id", "work_item_id", "artifact_id", "agent_id", "tool_id", "supervisor_id",
                          "planner_id", "workflow_id", "step_id", "workflow_run_id", "test_case_id", "entity_id",
                          "version_id", "run_id", "job_id", "id"})
    args[key] = kUnknown;
  // Serves as both the "supervisor" and the "planner" argument. Updates of those records take the
  // id from inside the record, so the unknown id has to be there too.
  const Json catalogue = {{"id", kUnknown}, {"name", "n"}, {"domain", "web"}};
  // update() merges by key, and none of these keys repeats an id set above, so every id stays
  // unknown.
  args.update(Json{{"entity_type", "agent"},
                   {"token", "no-such-token"},
                   {"key", "max_iterations"},
                   {"value", "10"},
                   {"status", "done"},
                   {"title", "t"},
                   {"brief", "b"},
                   {"prompt", "p"},
                   {"surface_kind", "summary"},
                   {"name", "n"},
                   {"description", "d"},
                   {"input", "i"},
                   {"code", "c"},
                   {"language", "python"},
                   {"text", "hi"},
                   {"filename", "a.txt"},
                   {"data", "aGk="},
                   {"content_type", "text/plain"},
                   {"path", "nothing.png"},
                   {"file_path", "nothing.png"},
                   {"instructions", "x"},
                   {"expected_substring", "x"},
                   {"trigger_type", "manual"},
                   {"fields", {{"name", "n"}}},
                   {"supervisor", catalogue},
                   {"planner", catalogue},
                   {"attachments", Json::array()},
                   {"source_artifact_ids", Json::array({kUnknown})},
                   {"artifact_ids", Json::array({kUnknown})},
                   {"limit", 10},
                   {"step_order", 1},
                   {"enabled", true},
                   {"generate_title", false}});
  return args;
}

// The same keys, every value of a kind no operation takes.
Json wrong_kinds() {
  Json args = unknown_records();
  // items() gives a reference to each stored value, so the assignment rewrites args in place and
  // leaves the keys alone. An array holding one empty object is neither text, number, boolean nor
  // object, and a reader of id lists refuses it for its element.
  for (auto& [key, value] : args.items()) value = Json::array({Json::object()});
  return args;
}

// Adds nothing to the base fixture. GoogleTest builds a new fixture object for each test, so the
// records one test creates through it are not meant to be used by another.
class ApiErrorsTest : public testing::ApiTest {};

// Runs each of the three argument sets against the whole route table, except for one operation. It
// does not say which status is right, only that it is not 500 and that a refusal can be read; the
// tests below check exact answers.
TEST_F(ApiErrorsTest, NoBadValueIsAnsweredAsOurOwnFault) {
  JobPool jobs(2);
  const struct {
    const char* name;
    Json args;
  } sets[] = {
      {"unknown records", unknown_records()},
      {"wrong kinds", wrong_kinds()},
      {"nothing", Json::object()},
  };
  for (const auto& set : sets) {
    // All calls of this test share one fixture and one job pool, so whatever an accepted call
    // creates or starts can still be there for the calls after it. A failure may therefore depend
    // on the operations that ran earlier, in table order.
    for (const ApiRoute& route : api_routes()) {
      // Would end this program's start-up state, not a record's.
      if (route.operation == std::string_view("retry_startup")) continue;
      // The trace puts the argument set and the operation into each failure message; without it a
      // failed check in this double loop would not tell which call it came from.
      SCOPED_TRACE(std::string(set.name) + " -> " + std::string(route.operation));
      auto [status, body] = call(jobs, route.operation, set.args);
      EXPECT_NE(status, 500) << body.dump();
      // Success is allowed, since a list or create operation may have nothing to object to in
      // these values. From 400 up the body must carry a message. The ASSERT comes first because
      // get<std::string>() throws when the value is not a string.
      if (status >= 400) {
        ASSERT_TRUE(body["error"]["message"].is_string()) << body.dump();
        EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
      }
    }
  }
}

// Every operation that writes to a record it names by id: an id that names nothing is a 404 that
// says which record, in words, and never the database's own wording. An operation added to the
// route table must be listed here or among those that name no record to write.
TEST_F(ApiErrorsTest, EveryWriteToAnUnknownIdIs404) {
  JobPool jobs(1);
  const std::string u = kUnknown;
  const std::string conversation = std::to_string(*create_conversation(db(), "c"));
  // Creates a real record through the API and returns its id as the text the answer holds under
  // key. The status is checked with EXPECT because the ASSERT macros return without a value, which
  // a lambda that returns a string cannot do.
  auto created = [&](const char* op, const Json& args, const char* key) {
    auto [status, body] = call(jobs, op, args);
    EXPECT_EQ(status, 200) << op << " " << body.dump();
    return body[key].get<std::string>();
  };
  // These records really exist, so a case that takes two ids can pair one known id with one
  // unknown and show which of them the refusal names.
  const std::string agent = created("create_agent", Json::object(), "agent_id");
  const std::string tool = created("create_tool", Json::object(), "tool_id");
  const std::string workflow = created("create_workflow", Json::object(), "workflow_id");
  const Json catalogue = {{"name", "n"}, {"domain", "ledger"}};
  // Starts from the short catalogue record and adds the remaining fields, with an explicit null
  // where there is no value. It has no "id", since the server gives one out on creation.
  Json new_supervisor = catalogue;
  new_supervisor.update(Json{{"bypass_synthesizer", false},
                             {"fast_path_keywords", nullptr},
                             {"verification_agent_id", nullptr},
                             {"routing_priority", 0},
                             {"hide_evidence", false},
                             {"report_style", nullptr}});
  // This answer holds the new id under "id", unlike the three creations above, whose keys carry
  // the name of the record.
  const std::string supervisor = created("create_supervisor", Json{{"supervisor", new_supervisor}}, "id");
  // A copy of the record that was just accepted, with only an id added. As every other field is
  // known to be good, the 404 can come only from the id.
  Json unknown_supervisor = new_supervisor;
  unknown_supervisor["id"] = u;
  Json unknown_planner = catalogue;
  unknown_planner["id"] = u;
  // The templates from here on hold everything an operation needs except the ids. If a required
  // field were left out, the answer would be a 400 for that argument instead of the 404 under
  // test.
  const Json test_case = {{"name", "n"}, {"input", "i"}, {"expected_substring", nullptr}};
  // Takes args by value, so the shared templates stay unchanged and can be used in several cases.
  // Where both objects hold a key, the value from more wins.
  auto with = [](Json args, const Json& more) {
    args.update(more);
    return args;
  };
  const Json chat = {
      {"text", "hi"}, {"generate_title", false}, {"artifact_ids", Json::array()}, {"attachments", Json::array()}};
  // Used twice below: once with an unknown tool, and once with a known tool and an unknown test
  // case, where the message names both.
  const Json tool_test = {{"language", "python"}, {"code", "print(1)"}, {"input", "i"}, {"expected_substring", "1"}};
  // Joined below with a known workflow and an unknown step, so the refusal must name the workflow
  // and the step it lacks.
  const Json step = {{"step_order", 1}, {"name", "n"}, {"prompt", "p"}, {"enabled", true}};

  struct Case {
    const char* operation;
    Json args;
    std::string message;
  };
  // Operations that link two records have a case for each side being unknown, and the remove
  // operations have a third where both exist but are not linked; that is a 404 as well, naming
  // both. Messages are compared whole, so the wording matters: run_work_item and
  // open_artifact_file say "no longer exists" where the others say "does not exist".
  const Case cases[] = {
      // conversations and the workboard
      {"delete_conversation", {{"conversation_id", u}}, "conversation " + u + " does not exist"},
      {"send_chat_message", with(chat, {{"conversation_id", u}}), "conversation " + u + " does not exist"},
      {"create_work_item",
       {{"conversation_id", u},
        {"title", "t"},
        {"surface_kind", "summary"},
        {"prompt", "p"},
        {"source_artifact_ids", Json::array()}},
       "conversation " + u + " does not exist"},
      {"set_work_item_status", {{"work_item_id", u}, {"status", "done"}}, "work item " + u + " does not exist"},
      {"run_work_item", {{"work_item_id", u}}, "work item " + u + " no longer exists"},
      {"open_artifact_file", {{"artifact_id", u}}, "artifact " + u + " no longer exists"},
      // supervisors and planners
      {"update_supervisor", {{"supervisor", unknown_supervisor}}, "supervisor " + u + " does not exist"},
      {"delete_supervisor", {{"supervisor_id", u}}, "supervisor " + u + " does not exist"},
      {"add_supervisor_agent", {{"supervisor_id", u}, {"agent_id", agent}}, "supervisor " + u + " does not exist"},
      {"add_supervisor_agent", {{"supervisor_id", supervisor}, {"agent_id", u}}, "agent " + u + " does not exist"},
      {"remove_supervisor_agent", {{"supervisor_id", u}, {"agent_id", agent}}, "supervisor " + u + " does not exist"},
      {"remove_supervisor_agent", {{"supervisor_id", supervisor}, {"agent_id", u}}, "agent " + u + " does not exist"},
      {"remove_supervisor_agent",
       {{"supervisor_id", supervisor}, {"agent_id", agent}},
       "agent " + agent + " is not assigned to supervisor " + supervisor},
      {"update_planner", {{"planner", unknown_planner}}, "planner " + u + " does not exist"},
      {"delete_planner", {{"planner_id", u}}, "planner " + u + " does not exist"},
      // agents, tools and their versions
      {"update_agent", {{"agent_id", u}, {"fields", {{"name", "n"}}}}, "agent " + u + " does not exist"},
      {"add_agent_tool", {{"agent_id", u}, {"tool_id", tool}}, "agent " + u + " does not exist"},
      {"add_agent_tool", {{"agent_id", agent}, {"tool_id", u}}, "tool " + u + " does not exist"},
      {"remove_agent_tool", {{"agent_id", u}, {"tool_id", tool}}, "agent " + u + " does not exist"},
      {"remove_agent_tool", {{"agent_id", agent}, {"tool_id", u}}, "tool " + u + " does not exist"},
      {"remove_agent_tool",
       {{"agent_id", agent}, {"tool_id", tool}},
       "tool " + tool + " is not assigned to agent " + agent},
      {"publish_agent_snapshot", {{"agent_id", u}}, "agent " + u + " does not exist"},
      {"restore_version",
       {{"entity_type", "agent"}, {"entity_id", agent}, {"version_id", u}},
       "version " + u + " of agent " + agent + " does not exist"},
      {"update_tool", {{"tool_id", u}, {"fields", {{"name", "n"}}}}, "tool " + u + " does not exist"},
      {"publish_tool_snapshot", {{"tool_id", u}, {"code", "print(1)"}}, "tool " + u + " does not exist"},
      {"create_tool_test_case", with(test_case, {{"tool_id", u}}), "tool " + u + " does not exist"},
      {"update_tool_test_case", with(test_case, {{"test_case_id", u}}), "tool test case " + u + " does not exist"},
      {"delete_tool_test_case", {{"test_case_id", u}}, "tool test case " + u + " does not exist"},
      {"run_tool_test", with(tool_test, {{"tool_id", u}}), "tool " + u + " does not exist"},
      {"run_tool_test", with(tool_test, {{"tool_id", tool}, {"test_case_id", u}}),
       "tool " + tool + " has no test case " + u},
      // workflows
      {"update_workflow",
       {{"workflow_id", u}, {"name", "n"}, {"trigger_type", "manual"}, {"status", "draft"}},
       "workflow " + u + " does not exist"},
      {"delete_workflow", {{"workflow_id", u}}, "workflow " + u + " does not exist"},
      {"add_workflow_step", {{"workflow_id", u}}, "workflow " + u + " does not exist"},
      {"update_workflow_step", with(step, {{"step_id", u}, {"workflow_id", workflow}}),
       "workflow " + workflow + " has no step " + u},
      {"delete_workflow_step", {{"step_id", u}}, "workflow step " + u + " does not exist"},
      {"run_workflow", {{"workflow_id", u}}, "workflow " + u + " does not exist"},
      {"cancel_job", {{"job_id", u}}, "job " + u + " does not exist"},
  };
  // Operations that read, create a record of their own, or act on no record named by id.
  const std::set<std::string_view> names_no_record = {"get_startup_state",
                                                      "retry_startup",
                                                      "get_job_status",
                                                      "list_jobs",
                                                      "upload_attachment",
                                                      "list_agents",
                                                      "list_ollama_models",
                                                      "report_page_presence",
                                                      "list_conversations",
                                                      "create_conversation",
                                                      "load_conversation_messages",
                                                      "list_execution_runs",
                                                      "list_execution_events",
                                                      "list_artifacts",
                                                      "list_work_items",
                                                      "get_gpu_utilization",
                                                      "read_chart_asset",
                                                      "get_work_item",
                                                      "get_artifact",
                                                      "list_supervisors",
                                                      "create_supervisor",
                                                      "list_supervisor_agents",
                                                      "list_supervisor_tools",
                                                      "list_planners",
                                                      "create_planner",
                                                      "create_agent",
                                                      "preflight_check_agent",
                                                      "get_agent_updated_at",
                                                      "list_versions",
                                                      "get_version_content",
                                                      "list_tools",
                                                      "create_tool",
                                                      "list_tool_test_cases",
                                                      "list_workflows",
                                                      "create_workflow",
                                                      "list_workflow_steps",
                                                      "list_workflow_runs",
                                                      "list_workflow_step_runs",
                                                      "list_workflow_execution_runs",
                                                      "load_computer_supervision",
                                                      "list_desktop_tool_owners",
                                                      "start_observation_session",
                                                      "start_approval_session",
                                                      "start_trusted_session",
                                                      "end_computer_session",
                                                      "pause_computer_session",
                                                      "emergency_stop_computer_session",
                                                      "approve_computer_action",
                                                      "reject_computer_action",
                                                      "get_all_settings",
                                                      "save_setting",
                                                      "check_runtime_health"};
  // Collects the operations that have a case, for the completeness check further down. The views
  // point at the string literals in the table above, which live as long as the program.
  std::set<std::string_view> covered;
  // The cases share the agent, tool, workflow and supervisor made above, so they depend on each
  // refused call leaving those records in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args.dump());
    covered.insert(c.operation);
    auto [status, body] = call(jobs, c.operation, c.args);
    EXPECT_EQ(status, 404) << body.dump();
    // On a body object without an error, the lookups give null and message becomes empty text. The
    // comparison then fails and shows the expected message, where a direct get() would throw and
    // end the test before the remaining cases.
    const std::string message = body["error"]["message"].is_string() ? body["error"]["message"].get<std::string>() : "";
    EXPECT_EQ(message, c.message);
  }
  // Walks the real route table, so a newly added operation fails here until it is put in one of
  // the two lists. EXPECT lets the loop go on and report every unlisted operation in one run.
  for (const ApiRoute& route : api_routes()) {
    EXPECT_TRUE(covered.count(route.operation) || names_no_record.count(route.operation))
        << route.operation << " is not listed: a write by id needs its case above";
  }
  // Nothing was made by the refused writes: no job started, no row added.
  EXPECT_TRUE(jobs.list_active().empty());
}

// Every read of one record by its id: an id that names nothing is a 404 that says which record,
// in words, never a 200 with an empty body. A read added to the route table must be listed here
// or among those that name no record.
TEST_F(ApiErrorsTest, EveryReadOfAnUnknownIdIs404) {
  JobPool jobs(1);
  const std::string u = kUnknown;
  // A real agent, so that one version case fails on the version alone. The case after it has an
  // unknown tool as well, and its message still names the version first.
  const std::string agent = std::to_string(*create_agent(db(), "a", "d", "chat"));
  struct Case {
    const char* operation;
    Json args;
    std::string message;
  };
  // get_job_status has wording of its own, "no job with id", while the other reads say "does not
  // exist". The comparison is exact, so a change of wording on the server has to be made here too.
  const Case cases[] = {
      {"get_work_item", {{"work_item_id", u}}, "work item " + u + " does not exist"},
      {"get_artifact", {{"artifact_id", u}}, "artifact " + u + " does not exist"},
      {"get_agent_updated_at", {{"agent_id", u}}, "agent " + u + " does not exist"},
      {"get_version_content",
       {{"entity_type", "agent"}, {"entity_id", agent}, {"version_id", u}},
       "version " + u + " of agent " + agent + " does not exist"},
      {"get_version_content",
       {{"entity_type", "tool"}, {"entity_id", u}, {"version_id", u}},
       "version " + u + " of tool " + u + " does not exist"},
      {"get_job_status", {{"job_id", u}}, "no job with id " + u},
      // A list read of a parent that is not there: not an empty list, which reads as a parent
      // without children.
      {"load_conversation_messages", {{"conversation_id", u}}, "conversation " + u + " does not exist"},
      {"list_execution_events", {{"run_id", u}}, "run " + u + " does not exist"},
      {"list_versions", {{"entity_type", "agent"}, {"entity_id", u}}, "agent " + u + " does not exist"},
      {"list_versions", {{"entity_type", "tool"}, {"entity_id", u}}, "tool " + u + " does not exist"},
      {"list_workflow_steps", {{"workflow_id", u}}, "workflow " + u + " does not exist"},
      {"list_supervisor_agents", {{"supervisor_id", u}}, "supervisor " + u + " does not exist"},
      // Polled while a reply is awaited, it tells of a conversation deleted meanwhile.
      {"list_execution_runs", {{"conversation_id", u}, {"limit", 10}}, "conversation " + u + " does not exist"},
  };
  // These three answer for the program as a whole and take no id, so they have no unknown record
  // to report. A new "get_" operation belongs here only if the same is true of it.
  const std::set<std::string_view> reads_no_record = {"get_startup_state", "get_gpu_utilization", "get_all_settings"};
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args.dump());
    covered.insert(c.operation);
    auto [status, body] = call(jobs, c.operation, c.args);
    EXPECT_EQ(status, 404) << body.dump();
    // The error type is checked here as well as the status, since a caller may tell refusals apart
    // by either one.
    EXPECT_EQ(body["error"]["type"], "not_found") << body.dump();
    const std::string message = body["error"]["message"].is_string() ? body["error"]["message"].get<std::string>() : "";
    EXPECT_EQ(message, c.message);
  }
  for (const ApiRoute& route : api_routes()) {
    // Only names that begin with "get_" are held to the two lists. The list_ and load_ cases above
    // are not asked for by this loop, so a new read of that kind has to be added to the table by
    // hand.
    if (!std::string_view(route.operation).starts_with("get_")) continue;
    EXPECT_TRUE(covered.count(route.operation) || reads_no_record.count(route.operation))
        << route.operation << " is not listed: a read by id needs its case above";
  }
}

// A value or reference the caller got wrong is a 400 with a readable message.
TEST_F(ApiErrorsTest, BadValuesAre400) {
  JobPool jobs(1);
  // This conversation exists, so the cases that use it get past the conversation lookup and fail
  // on the value under test.
  const int64_t conversation = *create_conversation(db(), "c");
  const std::string known = std::to_string(conversation);
  struct Case {
    const char* operation;
    Json args;
    const char* message;  // a part of it
  };
  // Each value is of the right kind but wrong in itself: "poster" is text outside the four allowed
  // kinds, and "-5" reads as a number but lies below 1. The unknown artifact gives a 400, not a
  // 404, because it is one entry in a list argument; an unknown conversation_id in the same
  // operation is a 404 in the write test. The two tokens are not record ids, and one that matches
  // nothing is a 400 too.
  const Case cases[] = {
      {"create_work_item",
       {{"conversation_id", known},
        {"title", "t"},
        {"surface_kind", "poster"},
        {"prompt", "p"},
        {"source_artifact_ids", Json::array()}},
       "surface_kind must be one of summary, review, handoff, compare"},
      {"approve_computer_action", {{"token", "no-such-token"}}, "no longer pending"},
      {"reject_computer_action", {{"token", "no-such-token"}}, "no longer pending"},
      {"save_setting", {{"key", "max_iterations"}, {"value", "-5"}}, "from 1 to 50"},
      // A send that names an artifact which is not there starts no job.
      {"send_chat_message",
       {{"conversation_id", known},
        {"text", "hi"},
        {"generate_title", false},
        {"artifact_ids", Json::array({kUnknown})},
        {"work_item_id", nullptr},
        {"attachments", Json::array()}},
       "argument 'artifact_ids': artifact 4242424242 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args.dump());
    auto [status, body] = call(jobs, c.operation, c.args);
    EXPECT_EQ(status, 400) << body.dump();
    // Checked after every case rather than once at the end, so a job that is still active is
    // reported under the trace of the call that started it.
    EXPECT_TRUE(jobs.list_active().empty()) << body.dump();
    // Looks for the expected text anywhere in the message, so the words around it may change
    // without breaking the case.
    EXPECT_NE(body["error"]["message"].get<std::string>().find(c.message), std::string::npos) << body.dump();
  }
}

}  // namespace
}  // namespace kelvarin::server
