// The route table behind its guard: unknown operations, unreadable bodies, readiness, argument
// errors and the success shape, all through dispatch_api.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/settings.h"
#include "server/api_routes.h"
#include "server/server_fixture.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::server {
namespace {

// The directory belongs to the fixture, so it outlives the variables of a test body. A
// StartupController with a database file in it is destroyed first.
class ApiRoutesTest : public ::testing::Test {
 protected:
  testing::TempDir dir_{"kelvarin-api"};
};

TEST_F(ApiRoutesTest, TableNamesAreUniqueAndFindable) {
  std::set<std::string_view> names;
  for (const ApiRoute& route : api_routes()) {
    // insert() reports false in second when the name is already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(names.insert(route.operation).second) << route.operation;
    // Compares addresses, so the lookup must return the table's own entry and api_routes() must
    // give the same table on each call; a copy would fail.
    EXPECT_EQ(find_api_route(route.operation), &route);
  }
  EXPECT_EQ(find_api_route("nope"), nullptr);
}

TEST_F(ApiRoutesTest, RefusalsShareOneShape) {
  // Start-up is made to fail, and waiting for it to settle fixes the state, so the answers below
  // do not depend on timing.
  StartupController startup(testing::failing_init);
  startup.wait_settled();
  JobPool jobs(1);
  ApiContext ctx{startup, jobs, nullptr};
  struct Case {
    std::string op, body;
    int status;
    std::string type, message;
  };
  // The last case shows the order of the checks: get_job_status lacks its job_id, yet the answer
  // is 503, because readiness is tested before arguments. "[1]" is valid JSON but not an object,
  // so it is refused like the unreadable text.
  const Case cases[] = {
      {"no_such_op", "{}", 404, "not_found", "unknown operation 'no_such_op'"},
      {"get_startup_state", "[1]", 400, "invalid_request", "the body must be a JSON object of named arguments"},
      {"get_startup_state", "{oops", 400, "invalid_request", "the body must be a JSON object of named arguments"},
      {"get_all_settings", "{}", 503, "not_ready", "the database has not finished starting"},
      {"get_job_status", "{}", 503, "not_ready", "the database has not finished starting"},
  };
  for (const Case& c : cases) {
    auto [status, body] = dispatch_api(ctx, c.op, c.body);
    EXPECT_EQ(status, c.status) << c.op;
    // Json keeps members in the order they were added, so comparing the dumps also fixes that
    // order: message, type, code.
    EXPECT_EQ(body.dump(), Json({{"error", {{"message", c.message}, {"type", c.type}, {"code", c.status}}}}).dump())
        << c.op;
  }
  // Start-up state answers before the database is ready, with the whole chain.
  auto [status, body] = dispatch_api(ctx, "get_startup_state", "");
  // The status is 200 although start-up failed: the failure is the data asked for and travels
  // inside "value".
  EXPECT_EQ(status, 200);
  EXPECT_EQ(
      body.dump(),
      R"({"running":false,"attempt":"1","value":{"ok":false,"error":"failed to connect to database: unable to open database file"}})");
}

TEST_F(ApiRoutesTest, ReadyOperationsReachTheDatabase) {
  auto file = dir_ / "k.db";
  StartupController startup([&] { return testing::open_test_db(file); });
  // state()->db is used on the next line, so the test must stop here if start-up did not succeed.
  ASSERT_TRUE(startup.wait_settled().ready);
  ASSERT_TRUE(set_setting(*startup.state()->db, "theme", "dark"));
  JobPool jobs(1);
  ApiContext ctx{startup, jobs, nullptr};

  auto [status, body] = dispatch_api(ctx, "get_all_settings", "{}");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body.dump(), R"({"theme":"dark"})");

  // The number 5 is refused as an argument before any job is looked up, so this is a 400; the text
  // "77" below passes that check and gets the 404.
  auto [missing_status, missing] = dispatch_api(ctx, "get_job_status", R"({"job_id": 5})");
  EXPECT_EQ(missing_status, 400);
  EXPECT_EQ(missing["error"]["message"], "argument 'job_id' must be a string");

  auto id = jobs.start("noop", [](std::stop_token) -> Result<Json> { return Json{{"done", true}}; });
  // Without this wait the job might still be running, and both the "completed" state and the empty
  // list further down would depend on timing.
  jobs.wait(id);
  auto [job_status, job] = dispatch_api(ctx, "get_job_status", Json({{"job_id", id}}).dump());
  EXPECT_EQ(job_status, 200);
  EXPECT_EQ(job["state"], "completed");
  auto [unknown_status, unknown] = dispatch_api(ctx, "get_job_status", R"({"job_id": "77"})");
  EXPECT_EQ(unknown_status, 404);
  EXPECT_EQ(unknown["error"]["message"], "no job with id 77");

  auto [list_status, listed] = dispatch_api(ctx, "list_jobs", R"({"kind": "noop"})");
  EXPECT_EQ(list_status, 200);
  EXPECT_EQ(listed.dump(), "[]") << "a finished job is not listed";
  // "key" may be left out, as the call above does, or be null; only a value of another kind is
  // refused.
  auto [bad_list_status, bad_list] = dispatch_api(ctx, "list_jobs", R"({"key": 5})");
  EXPECT_EQ(bad_list_status, 400);
  EXPECT_EQ(bad_list["error"]["message"], "argument 'key' must be a string or null");
}

}  // namespace
}  // namespace kelvarin::server
