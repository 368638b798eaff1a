// The real server on loopback: the token hand-over, refusals of foreign hosts and origins, the
// security headers, the embedded UI and the API's error shape.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>

#include "server/http_server.h"
#include "server/server_fixture.h"
#include "server/static_ui.h"

namespace kelvarin::server {
namespace {

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startup_.wait_settled().ready);
    ASSERT_TRUE(server_.start());
    cookie_ = "kelvarin_token_" + std::to_string(server_.port()) + "=" + token_;
  }
  void TearDown() override {
    server_.stop();
    std::filesystem::remove_all(dir_);
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", server_.port()); }
  httplib::Headers with_cookie(httplib::Headers extra = {}) {
    extra.emplace("Cookie", cookie_);
    return extra;
  }
  httplib::Result api(const std::string& op, const httplib::Headers& headers, const std::string& body = "{}") {
    auto c = client();
    return c.Post(("/api/" + op).c_str(), headers, body, "application/json");
  }
  static Json json(const httplib::Result& r) { return Json::parse(r->body); }

  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("kelvarin_http_" + std::to_string(::getpid()));
  // The folder exists before start-up begins (the controller starts in its constructor).
  bool dir_made_ = std::filesystem::create_directories(dir_) || std::filesystem::exists(dir_);
  std::string token_ = std::string(64, 'a');
  StartupController startup_{[this] { return testing::open_test_db(dir_ / "k.db"); }};
  JobPool jobs_{1};
  ApiContext ctx_{startup_, jobs_, nullptr};
  HttpServer server_{ctx_, token_};
  std::string cookie_;
};

// A stop that follows the start at once still ends the listener (it used to be lost, and the
// stop then waited for ever).
TEST_F(HttpServerTest, StopRightAfterStartEnds) {
  for (int round = 0; round < 50; ++round) {
    HttpServer quick(ctx_, token_);
    ASSERT_TRUE(quick.start());
    quick.stop();
  }
}

TEST_F(HttpServerTest, EntryUrlTradesTheTokenForAStrictCookie) {
  EXPECT_EQ(server_.entry_url(), server_.origin() + "/auth?token=" + token_);
  auto c = client();
  auto ok = c.Get(("/auth?token=" + token_).c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 303);
  EXPECT_EQ(ok->get_header_value("Location"), "/");
  EXPECT_EQ(ok->get_header_value("Set-Cookie"), cookie_ + "; Path=/; HttpOnly; SameSite=Strict");

  auto wrong = c.Get("/auth?token=bbbb");
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
}

TEST_F(HttpServerTest, RefusesRequestsWithoutTheRightTokenHostOrOrigin) {
  const std::string port = std::to_string(server_.port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"no token", {}, 401, "unauthorized"},
      {"wrong token", {{"Cookie", "kelvarin_token_" + port + "=" + std::string(64, 'b')}}, 401, "unauthorized"},
      {"token of another port", {{"Cookie", "kelvarin_token_1=" + token_}}, 401, "unauthorized"},
      {"foreign host", with_cookie({{"Host", "evil.example:" + port}}), 403, "forbidden"},
      {"foreign origin", with_cookie({{"Origin", "http://evil.example"}}), 403, "forbidden"},
      {"other port origin", with_cookie({{"Origin", "http://127.0.0.1:1"}}), 403, "forbidden"},
  };
  for (const Case& c : cases) {
    auto r = api("get_startup_state", c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(json(r)["error"]["type"], c.type) << c.what;
    // The UI itself is behind the same rules.
    auto page = client().Get("/", c.headers);
    EXPECT_EQ(page->status, c.status) << c.what;
  }
  auto ok = api("get_startup_state", with_cookie({{"Origin", server_.origin()}}));
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(json(ok)["value"]["ok"], true);
}

TEST_F(HttpServerTest, ApiTakesJsonByPostAndAnswersInOneShape) {
  auto form = client().Post("/api/get_startup_state", with_cookie(), "a=1", "application/x-www-form-urlencoded");
  EXPECT_EQ(form->status, 415);
  EXPECT_EQ(json(form)["error"]["type"], "unsupported_media_type");

  auto get = client().Get("/api/get_startup_state", with_cookie());
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(json(get)["error"]["type"], "method_not_allowed");

  auto unknown = api("nope", with_cookie());
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(json(unknown)["error"]["message"], "unknown operation 'nope'");

  auto settings = api("get_all_settings", with_cookie());
  EXPECT_EQ(settings->status, 200);
  EXPECT_EQ(settings->get_header_value("Cache-Control"), "no-store");
}

TEST_F(HttpServerTest, EveryAnswerCarriesAStrictPolicy) {
  for (const char* path : {"/", "/agents", "/api/x", "/missing.js"}) {
    auto r = client().Get(path, with_cookie());
    ASSERT_TRUE(r) << path;
    const std::string csp = r->get_header_value("Content-Security-Policy");
    EXPECT_EQ(csp.rfind("default-src 'none'; script-src 'self'", 0), 0u) << path << ": " << csp;
    EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

// A browser of the user's own gets pages isolated from other sites' windows; the window, which
// loads nothing else, does not ask for it (it would cost WebKit a second web process).
TEST_F(HttpServerTest, OpenerIsolationUnlessServingTheWindow) {
  const std::pair<bool, std::string> cases[] = {{true, "same-origin"}, {false, ""}};
  for (const auto& [isolate, want] : cases) {
    server_.set_opener_isolation(isolate);
    for (const char* path : {"/", "/api/x"}) {
      auto r = client().Get(path, with_cookie());
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->get_header_value("Cross-Origin-Opener-Policy"), want) << path << " isolate=" << isolate;
      EXPECT_EQ(r->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << path;
    }
  }
}

TEST_F(HttpServerTest, ServesTheEmbeddedUi) {
  if (!find_ui_asset("/index.html")) GTEST_SKIP() << "this build embeds no UI bundle";
  auto index = client().Get("/", with_cookie());
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<div id=\"main\">"), std::string::npos);

  // Every page address reloads the UI, also one that does not parse as a route (the UI shows
  // the conversations page and reports why); a missing file in the bundle's folders is a 404.
  for (const char* path : {"/blog/5", "/agents/", "/blog/1.5", "/notes.txt", "/a.b/c"}) {
    auto page = client().Get(path, with_cookie());
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_EQ(page->body, index->body) << path;
  }
  for (const char* path : {"/assets/missing.js", "/assets/", "/assets/material-icons/x.woff2", "/ajax/libs/x"}) {
    auto missing = client().Get(path, with_cookie());
    EXPECT_EQ(missing->status, 404) << path;
    EXPECT_EQ(json(missing)["error"]["type"], "not_found") << path;
  }

  // Revalidation by content tag.
  const std::string etag = index->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  auto again = client().Get("/", with_cookie({{"If-None-Match", etag}}));
  EXPECT_EQ(again->status, 304);

  auto logo = client().Get("/assets/kelvarin.png", with_cookie());
  EXPECT_EQ(logo->status, 200);
  EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(logo->body.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace kelvarin::server
