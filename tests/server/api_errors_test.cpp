// A caller's mistakes through every operation of the route table: the same bad values (records
// that do not exist, values of the wrong kind, nothing at all) go to each one, and none may be
// answered 500, which is kept for the program's own faults. The named cases check the exact
// answer: a missing record is 404, a bad reference or value 400, each with a readable message.
#include <gtest/gtest.h>

#include <string>

#include "backend/conversations.h"
#include "server/api_routes.h"
#include "server/api_test_fixture.h"

namespace kelvarin::server {
namespace {

constexpr const char* kUnknown = "4242424242";

// One value for every argument any operation reads, each of the right kind; the ids name nothing.
Json unknown_records() {
  Json args = Json::object();
  for (const char* key : {"conversation_id", "work_item_id", "artifact_id", "agent_id", "tool_id", "supervisor_id",
                          "planner_id", "workflow_id", "step_id", "workflow_run_id", "test_case_id", "entity_id",
                          "version_id", "run_id", "job_id", "id"})
    args[key] = kUnknown;
  const Json catalogue = {{"id", kUnknown}, {"name", "n"}, {"domain", "web"}};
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
  for (auto& [key, value] : args.items()) value = Json::array({Json::object()});
  return args;
}

class ApiErrorsTest : public testing::ApiTest {};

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
    for (const ApiRoute& route : api_routes()) {
      // Would end this program's start-up state, not a record's.
      if (route.operation == std::string_view("retry_startup")) continue;
      SCOPED_TRACE(std::string(set.name) + " -> " + std::string(route.operation));
      auto [status, body] = call(jobs, route.operation, set.args);
      EXPECT_NE(status, 500) << body.dump();
      if (status >= 400) {
        ASSERT_TRUE(body["error"]["message"].is_string()) << body.dump();
        EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
      }
    }
  }
}

TEST_F(ApiErrorsTest, MissingRecordsAre404AndBadReferences400) {
  JobPool jobs(1);
  const int64_t conversation = *create_conversation(db(), "c");
  const std::string known = std::to_string(conversation);
  struct Case {
    const char* operation;
    Json args;
    int status;
    const char* message;  // a part of it
  };
  const Case cases[] = {
      {"set_work_item_status", {{"work_item_id", kUnknown}, {"status", "done"}}, 404, "no longer exists"},
      {"run_work_item", {{"work_item_id", kUnknown}}, 404, "no longer exists"},
      {"open_artifact_file", {{"artifact_id", kUnknown}}, 404, "no longer exists"},
      {"update_agent", {{"agent_id", kUnknown}, {"fields", {{"name", "n"}}}}, 404, "Agent not found"},
      {"publish_agent_snapshot", {{"agent_id", kUnknown}}, 404, "Agent not found"},
      {"update_tool", {{"tool_id", kUnknown}, {"fields", {{"name", "n"}}}}, 404, "Tool not found"},
      {"publish_tool_snapshot", {{"tool_id", kUnknown}, {"code", "print(1)"}}, 404, "Tool not found"},
      {"add_agent_tool", {{"agent_id", kUnknown}, {"tool_id", kUnknown}}, 400, "does not exist"},
      {"create_work_item",
       {{"conversation_id", kUnknown},
        {"title", "t"},
        {"surface_kind", "summary"},
        {"prompt", "p"},
        {"source_artifact_ids", Json::array()}},
       400,
       "does not exist"},
      {"create_work_item",
       {{"conversation_id", known},
        {"title", "t"},
        {"surface_kind", "poster"},
        {"prompt", "p"},
        {"source_artifact_ids", Json::array()}},
       400,
       "surface_kind must be one of summary, review, handoff, compare"},
      {"approve_computer_action", {{"token", "no-such-token"}}, 400, "no longer pending"},
      {"save_setting", {{"key", "max_iterations"}, {"value", "-5"}}, 400, "from 1 to 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args.dump());
    auto [status, body] = call(jobs, c.operation, c.args);
    EXPECT_EQ(status, c.status) << body.dump();
    EXPECT_NE(body["error"]["message"].get<std::string>().find(c.message), std::string::npos) << body.dump();
  }
}

}  // namespace
}  // namespace kelvarin::server
