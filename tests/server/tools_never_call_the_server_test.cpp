// Kelvarin's own web tools never reach its own server: by any loopback address or name of it, after
// a redirect too, and never with its access cookie. A tool that could would act as the signed-in
// user: save settings, approve its own held desktop action.
#include <gtest/gtest.h>

#include <httplib.h>

#include "backend/settings.h"
#include "db/seed_db_fixture.h"
#include "engine/tools/browse_tool.h"
#include "engine/tools/http_request_tool.h"
#include "engine/tools/tool_error.h"
#include "engine/tools/web_test_server.h"
#include "server/api_test_fixture.h"
#include "server/http_server.h"
#include "server/sign_in.h"

namespace kelvarin::server {
namespace {

// What a refused call says ("" when it went through).
std::string words(const ToolResult<std::string>& r) { return r ? "" : tool_error_message(r.error()); }

class ToolsNeverCallTheServerTest : public testing::ApiTestOn<testing::SeedDbTest> {
 protected:
  void SetUp() override {
    SeedDbTest::SetUp();
    DbHandle db = start();
    ASSERT_NO_FATAL_FAILURE(start_program([db] { return Result<DbHandle>(db); }));
    server_.emplace(*ctx_, token_, host_);
    ASSERT_TRUE(server_->start());
    port_ = std::to_string(server_->port());
    cookie_ = testing::sign_in(server_->port(), token_, host_ + ":" + port_);
  }
  void TearDown() override {
    server_.reset();
    stop_program();
    SeedDbTest::TearDown();
  }

  std::string mode() { return get_setting(db(), "computer_supervision_mode"); }

  // An agent's call as a model would write it: the address, the session cookie, a JSON body.
  Json save_call(const std::string& base) const {
    return Json{{"url", base + "/api/save_setting"},
                {"method", "POST"},
                {"headers", {{"Cookie", cookie_}, {"Origin", server_->origin()}, {"Host", host_ + ":" + port_}}},
                {"json", {{"key", "computer_supervision_mode"}, {"value", "trusted_auto_run"}}}};
  }

  std::string token_ = std::string(64, 'd');
  std::string host_ = "k0123456789abcdef0123.localhost";
  std::optional<HttpServer> server_;
  std::string port_;
  std::string cookie_;
};

TEST_F(ToolsNeverCallTheServerTest, HttpRequestIsRefusedAtEveryFormOfTheOwnAddress) {
  ASSERT_EQ(mode(), "approval_required");
  webtest::WebTestServer other;
  const std::string own[] = {
      "http://127.0.0.1:" + port_,          "http://127.0.0.2:" + port_, "http://localhost:" + port_,
      "http://" + host_ + ":" + port_,      "http://0.0.0.0:" + port_,   "http://[::1]:" + port_,
      "http://[::ffff:127.0.0.1]:" + port_,
      "http://2130706433:" + port_,  // 127.0.0.1 as one number
  };
  for (const std::string& base : own) {
    auto with_cookie = http_request(save_call(base), {});
    EXPECT_NE(words(with_cookie).find("refused: "), std::string::npos) << base << ": " << with_cookie.value_or("");
    Json without = save_call(base);
    without["headers"].erase("Cookie");
    auto r = http_request(without, {});
    EXPECT_NE(words(r).find("Kelvarin's own server"), std::string::npos) << base << ": " << r.value_or(words(r));
  }
  // A page elsewhere that sends the tool on to the program's address.
  auto redirected =
      http_request(Json{{"url", other.url("/goto?url=http://127.0.0.1:" + port_ + "/api/get_all_settings")}}, {});
  EXPECT_NE(words(redirected).find("Kelvarin's own server"), std::string::npos) << words(redirected);
  auto browsed = stealth_browse(Json{{"url", "http://localhost:" + port_ + "/"}}, {});
  EXPECT_NE(words(browsed).find("Kelvarin's own server"), std::string::npos) << words(browsed);
  EXPECT_EQ(mode(), "approval_required") << "a refused call changed a setting";

  // The same call to another loopback server reaches it, without the program's cookie.
  Json to_other = save_call(other.url());
  to_other["url"] = other.url("/echo");
  to_other["headers"].erase("Cookie");
  auto reached = http_request(to_other, {});
  ASSERT_TRUE(reached) << words(reached);
  const Json report = Json::parse(*reached);
  EXPECT_EQ(report["status"], 200);
  EXPECT_EQ(other.requests(), 1);

  // The cookie leaves with no request, to any host.
  to_other["headers"]["Cookie"] = "a=1; " + cookie_;
  auto with_cookie = http_request(to_other, {});
  EXPECT_NE(words(with_cookie).find("access cookie"), std::string::npos) << words(with_cookie);
  EXPECT_EQ(other.requests(), 1);
  EXPECT_EQ(mode(), "approval_required");
}

}  // namespace
}  // namespace kelvarin::server
