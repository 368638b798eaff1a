// The Supervisors and Planners workshop operations through dispatch_api: a create stores every
// field it is given (and no invented model), refusals name the argument, and a database refusal
// (a second supervisor for one domain) comes back with its message.
#include <gtest/gtest.h>

#include "backend/agents.h"
#include "backend/catalogue_fixture.h"
#include "server/api_test_fixture.h"

namespace kelvarin::server {
namespace {

namespace testing = kelvarin::testing;

// Each test runs the program on a database that starts empty, which is why a check for two rows or
// for an empty list can be exact. The tests send operations by name through call, which gives a
// status and a JSON body, then read the outcome back with the list operations. Agents are the
// exception: they go straight into the database, and the operations then refer to them by id.
// full_supervisor supplies a valid record, and the supervisor tests change single fields of it to
// reach the case they want.
class WorkshopApiTest : public testing::ApiTestOn<testing::CatalogueTest> {
 protected:
  // The base fixture is set up first because start_empty and start_program build on it. The opener
  // given to the program returns the handle made here, so the program works on the test's database
  // and rows a test inserts directly are visible to the operations.
  void SetUp() override {
    CatalogueTest::SetUp();
    DbHandle db = start_empty();
    start_program([db] { return Result<DbHandle>(db); });
  }
  // The reverse of SetUp: the program stops while the database it uses is still there, and only
  // then is the fixture beneath it taken down.
  void TearDown() override {
    stop_program();
    CatalogueTest::TearDown();
  }
};

// The values are chosen to stand out from likely defaults, such as a priority of -3 and both flags
// true, so a field lost on the way shows up. The agent id is a string because ids travel in JSON
// as decimal strings. The version is null to let the create fill it in.
Json full_supervisor(const std::string& agent_id) {
  return Json{{"name", "Music"},
              {"description", "plays"},
              {"domain", "music"},
              {"model", "llama3:8b"},
              {"instructions", "be brief"},
              {"code", "fn main() {}"},
              {"version", nullptr},
              {"fast_path_keywords", "play, pause"},
              {"verification_agent_id", agent_id},
              {"routing_priority", -3},
              {"hide_evidence", true},
              {"bypass_synthesizer", true},
              {"report_style", "narrative"}};
}

TEST_F(WorkshopApiTest, CreateSupervisorStoresEveryFieldAndNoInventedModel) {
  const int64_t agent = *create_agent(db(), "Verifier", "d", "web");
  auto [status, created] = call("create_supervisor", {{"supervisor", full_supervisor(std::to_string(agent))}});
  ASSERT_EQ(status, 200) << created.dump();

  // The second record needs its own domain, since the database allows one supervisor for each. Its
  // null model and null agent are the two values that must come back as null.
  Json bare = full_supervisor(std::to_string(agent));
  bare["domain"] = "bare";
  bare["model"] = nullptr;
  bare["verification_agent_id"] = nullptr;
  ASSERT_EQ(call("create_supervisor", {{"supervisor", bare}}).first, 200);

  auto [list_status, rows] = call("list_supervisors", Json::object());
  ASSERT_EQ(list_status, 200);
  ASSERT_EQ(rows.size(), 2u);
  // The rows are told apart by domain, so the test does not depend on the order of the list.
  const Json& row = rows[0]["domain"] == "music" ? rows[0] : rows[1];
  const Json& bare_row = rows[0]["domain"] == "music" ? rows[1] : rows[0];
  EXPECT_EQ(row["id"], created["id"]);
  // The domain is left out because it picked the row, and the version because it was sent as null
  // and comes back filled in.
  for (const char* key :
       {"name", "description", "model", "instructions", "code", "fast_path_keywords", "verification_agent_id",
        "routing_priority", "hide_evidence", "bypass_synthesizer", "report_style"}) {
    EXPECT_EQ(row[key], full_supervisor(std::to_string(agent))[key]) << key;
  }
  EXPECT_EQ(row["version"], "1.0.0");
  EXPECT_TRUE(bare_row["model"].is_null()) << "a supervisor created without a model keeps none";
  EXPECT_TRUE(bare_row["verification_agent_id"].is_null());
}

TEST_F(WorkshopApiTest, SecondSupervisorForADomainIsRefusedWithTheDatabaseMessage) {
  // This test creates no agent with id 5, and the create is still expected to succeed.
  ASSERT_EQ(call("create_supervisor", {{"supervisor", full_supervisor("5")}}).first, 200);
  auto [status, body] = call("create_supervisor", {{"supervisor", full_supervisor("5")}});
  EXPECT_EQ(status, 400);
  // A search, not an equality, so the database's text may stand inside a longer message.
  EXPECT_NE(body["error"]["message"].get<std::string>().find("UNIQUE constraint failed: supervisors.domain"),
            std::string::npos)
      << body.dump();
}

TEST_F(WorkshopApiTest, RefusalsNameTheArgument) {
  struct Case {
    std::string op;
    Json args;
    std::string message;
  };
  // Starts from a valid record and replaces one key, so that key is the only reason to refuse. No
  // supervisor with id 1 is stored, so the argument checks have to answer before any lookup does.
  auto with = [](const char* key, Json value) {
    Json s = full_supervisor("5");
    s["id"] = "1";
    s[key] = std::move(value);
    return Json{{"supervisor", s}};
  };
  // 2147483648 is one above the largest 32-bit integer. For the agent id, the number 7 has the
  // wrong type, while "0" is a well-formed id string that names no agent and so gets a different
  // message.
  const Case cases[] = {
      {"create_supervisor", Json::object(), "argument 'supervisor' must be an object"},
      {"update_supervisor",
       {{"supervisor", full_supervisor("5")}},
       "argument 'supervisor.id' must be an id as a decimal string"},
      {"update_supervisor", with("routing_priority", 2147483648LL),
       "argument 'supervisor.routing_priority' must be an integer from -2147483648 to 2147483647"},
      {"update_supervisor", with("routing_priority", "7"),
       "argument 'supervisor.routing_priority' must be an integer from -2147483648 to 2147483647"},
      {"update_supervisor", with("verification_agent_id", 7),
       "argument 'supervisor.verification_agent_id' must be an id as a decimal string"},
      {"update_supervisor", with("verification_agent_id", "0"),
       "argument 'supervisor.verification_agent_id' must be an agent's id or null"},
      {"update_supervisor", with("hide_evidence", 1), "argument 'supervisor.hide_evidence' must be true or false"},
      {"update_supervisor", with("domain", nullptr), "argument 'supervisor.domain' must be a string"},
      {"delete_supervisor", {{"supervisor_id", 3}}, "argument 'supervisor_id' must be an id as a decimal string"},
      {"add_supervisor_agent", {{"supervisor_id", "3"}}, "argument 'agent_id' must be an id as a decimal string"},
      {"create_planner", {{"planner", {{"name", "P"}}}}, "argument 'planner.domain' must be a string"},
      {"update_planner",
       {{"planner", {{"name", "P"}, {"domain", "d"}}}},
       "argument 'planner.id' must be an id as a decimal string"},
      {"update_planner",
       {{"planner", {{"id", "1"}, {"name", "P"}, {"domain", "d"}, {"code", 5}}}},
       "argument 'planner.code' must be a string or null"},
  };
  for (const Case& c : cases) {
    auto [status, body] = call(c.op, c.args);
    EXPECT_EQ(status, 400) << c.op << " " << c.args.dump();
    EXPECT_EQ(body["error"]["message"], c.message) << c.op << " " << c.args.dump();
  }
  auto [status, rows] = call("list_supervisors", Json::object());
  EXPECT_EQ(rows.dump(), "[]") << "nothing refused was stored";
}

TEST_F(WorkshopApiTest, AgentLinksAddAndRemoveTheirRow) {
  auto [s, created] = call("create_supervisor", {{"supervisor", full_supervisor("5")}});
  // The conversion to a string throws if the id is a JSON number, so this also holds the reply to
  // string ids.
  const std::string sid = created["id"];
  const std::string agent = std::to_string(*create_agent(db(), "Player", "d", "music"));
  // Asks again on each use, so every check sees the links as they are at that moment.
  auto linked = [&] { return call("list_supervisor_agents", {{"supervisor_id", sid}}).second; };
  ASSERT_EQ(call("add_supervisor_agent", {{"supervisor_id", sid}, {"agent_id", agent}}).first, 200);
  ASSERT_EQ(linked().size(), 1u);
  EXPECT_EQ(linked()[0]["id"], agent);
  ASSERT_EQ(call("remove_supervisor_agent", {{"supervisor_id", sid}, {"agent_id", agent}}).first, 200);
  EXPECT_EQ(linked().dump(), "[]");
}

TEST_F(WorkshopApiTest, PlannerCreateKeepsInstructionsAndCodeAndDeleteRemovesIt) {
  Json planner = {
      {"name", "Web"}, {"domain", "web"}, {"description", ""}, {"instructions", "plan it"}, {"code", "steps"}};
  auto [status, created] = call("create_planner", {{"planner", planner}});
  ASSERT_EQ(status, 200) << created.dump();
  auto rows = call("list_planners", Json::object()).second;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["instructions"], "plan it");
  EXPECT_EQ(rows[0]["code"], "steps");
  EXPECT_EQ(rows[0]["description"], "");
  EXPECT_EQ(rows[0]["version"], "1.0.0");
  // A planner created without a model is given one, unlike a supervisor, which keeps null.
  EXPECT_FALSE(rows[0]["model"].is_null());

  // The listed row is sent back whole with one change, so what the list gives out must be accepted
  // by the update, id included.
  Json edited = rows[0];
  edited["name"] = "Web 2";
  ASSERT_EQ(call("update_planner", {{"planner", edited}}).first, 200);
  EXPECT_EQ(call("list_planners", Json::object()).second[0]["name"], "Web 2");
  ASSERT_EQ(call("delete_planner", {{"planner_id", created["id"]}}).first, 200);
  EXPECT_EQ(call("list_planners", Json::object()).second.dump(), "[]");
}

}  // namespace
}  // namespace kelvarin::server
