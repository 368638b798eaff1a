// The real server on loopback: the token hand-over, refusals of foreign or doubled hosts and origins, the
// security headers with a page nonce per load, the embedded UI and the API's error shape.
#include <gtest/gtest.h>

#include <httplib.h>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/process_runner.h"
#include "server/api_routes.h"
#include "server/http_server.h"
#include "server/raw_client.h"
#include "server/server_fixture.h"
#include "server/sign_in.h"
#include "server/static_ui.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::server {
namespace {

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startup_.wait_settled().ready);
    ASSERT_TRUE(server_.start());
    cookie_ = testing::sign_in(server_.port(), token_);
    origin_line_ = "Origin: " + server_.origin() + "\r\n";
  }
  void TearDown() override { server_.stop(); }

  httplib::Client client() { return httplib::Client("127.0.0.1", server_.port()); }
  // The cookie, and the page's own origin as a browser names it, unless the case names another.
  httplib::Headers with_cookie(httplib::Headers extra = {}) {
    extra.emplace("Cookie", cookie_);
    if (extra.find("Origin") == extra.end()) extra.emplace("Origin", server_.origin());
    return extra;
  }
  httplib::Result api(const std::string& op, const httplib::Headers& headers, const std::string& body = "{}") {
    auto c = client();
    return c.Post(("/api/" + op).c_str(), headers, body, "application/json");
  }
  static Json json(const httplib::Result& r) { return Json::parse(r->body); }

  // The folder exists before start-up begins (the controller starts in its constructor).
  testing::TempDir dir_{"kelvarin-http"};
  std::string token_ = std::string(64, 'a');
  StartupController startup_{[this] { return testing::open_test_db(dir_ / "k.db"); }};
  JobPool jobs_{1};
  ApiContext ctx_{startup_, jobs_, nullptr};
  HttpServer server_{ctx_, token_};
  std::string cookie_;
  std::string origin_line_;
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

// The address is seen where it was opened (a browser's history, a redirected log, the screen):
// its first use signs one browser in with a secret of its own, and it is spent from then on.
TEST_F(HttpServerTest, TheEntryAddressSignsInOnceWithACookieOfItsOwn) {
  HttpServer fresh(ctx_, token_);
  ASSERT_TRUE(fresh.start());
  EXPECT_EQ(fresh.entry_url(), fresh.origin() + "/auth?token=" + token_);
  httplib::Client c("127.0.0.1", fresh.port());
  const std::string name = "kelvarin_token_" + std::to_string(fresh.port());

  auto wrong = c.Get("/auth?token=bbbb");
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto first = c.Get(("/auth?token=" + token_).c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  const std::string set = first->get_header_value("Set-Cookie");
  ASSERT_EQ(set.rfind(name + "=", 0), 0u) << set;
  const std::string cookie = set.substr(0, set.find(';'));
  EXPECT_EQ(set.substr(set.find(';')), "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(cookie.size(), name.size() + 1 + 64) << "a secret as long as the token";
  EXPECT_EQ(cookie.find(token_), std::string::npos) << "the cookie is not the address's token";

  // A second use, by anyone: no cookie, and a page that says why and how to get a new address.
  auto second = c.Get(("/auth?token=" + token_).c_str());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 403);
  EXPECT_FALSE(second->has_header("Set-Cookie"));
  EXPECT_EQ(second->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(second->body.find("This address has been used already"), std::string::npos) << second->body;
  EXPECT_NE(second->body.find("kelvarin --serve"), std::string::npos) << second->body;

  // The token itself opens nothing; the first browser's cookie goes on working.
  const httplib::Headers as_token{{"Cookie", name + "=" + token_}, {"Origin", fresh.origin()}};
  const httplib::Headers as_browser{{"Cookie", cookie}, {"Origin", fresh.origin()}};
  EXPECT_EQ(c.Post("/api/get_startup_state", as_token, "{}", "application/json")->status, 401);
  EXPECT_EQ(c.Get("/", as_token)->status, 401);
  EXPECT_EQ(c.Post("/api/get_startup_state", as_browser, "{}", "application/json")->status, 200);
  EXPECT_EQ(c.Get("/", as_browser)->status, 200);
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
      {"cookie of another port",
       {{"Cookie", "kelvarin_token_1=" + cookie_.substr(cookie_.find('=') + 1)}},
       401,
       "unauthorized"},
      {"foreign host", with_cookie({{"Host", "evil.example:" + port}}), 403, "forbidden"},
      {"foreign origin", with_cookie({{"Origin", "http://evil.example"}}), 403, "forbidden"},
      {"other port origin", with_cookie({{"Origin", "http://127.0.0.1:1"}}), 403, "forbidden"},
      // The good value first: a layer reading the last one would see the other.
      {"two hosts", with_cookie({{"Host", "127.0.0.1:" + port}, {"Host", "evil.example:" + port}}), 400,
       "invalid_request"},
      {"two origins", with_cookie({{"Origin", server_.origin()}, {"Origin", "http://evil.example"}}), 400,
       "invalid_request"},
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
  // A browser names the origin of every POST: a call without one is no page of ours, whatever
  // cookie it carries. Reading a page needs none.
  auto bare = api("get_startup_state", {{"Cookie", cookie_}});
  EXPECT_EQ(bare->status, 403);
  EXPECT_EQ(json(bare)["error"]["type"], "forbidden");
  EXPECT_EQ(client().Get("/", {{"Cookie", cookie_}})->status, 200);
}

TEST_F(HttpServerTest, ApiTakesJsonByPostAndAnswersInOneShape) {
  // Only application/json, with parameters or none: a look-alike type is another type.
  const struct {
    const char* type;
    int status;
  } types[] = {
      {"application/x-www-form-urlencoded", 415},
      {"application/jsonx", 415},
      {"application/json-patch+json", 415},
      {"text/plain", 415},
      {"application/json", 200},
      {"application/json; charset=utf-8", 200},
      {"Application/JSON ;charset=UTF-8", 200},
  };
  for (const auto& t : types) {
    auto r = client().Post("/api/get_startup_state", with_cookie(), "{}", t.type);
    ASSERT_TRUE(r) << t.type;
    EXPECT_EQ(r->status, t.status) << t.type;
    if (t.status == 415) {
      EXPECT_EQ(json(r)["error"]["type"], "unsupported_media_type") << t.type;
    }
  }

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
  ASSERT_TRUE(find_ui_asset("/index.html")) << "the build must embed the UI bundle";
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

  auto logo = client().Get("/assets/kelvarin.png", with_cookie());
  EXPECT_EQ(logo->status, 200);
  EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(logo->body.substr(1, 3), "PNG");

  // The bundle's files revalidate by content tag; the page, whose policy changes with every
  // load, is never kept.
  const std::string etag = logo->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  auto again = client().Get("/assets/kelvarin.png", with_cookie({{"If-None-Match", etag}}));
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(index->get_header_value("ETag"), "");
  EXPECT_EQ(index->get_header_value("Cache-Control"), "no-store");
}

// Each load of the page draws a script nonce of its own; no other answer names one.
TEST_F(HttpServerTest, EachPageLoadHasANonceOfItsOwn) {
  auto nonce_of = [](const httplib::Result& r) {
    const std::string csp = r->get_header_value("Content-Security-Policy");
    const size_t at = csp.find("'nonce-");
    return at == std::string::npos ? std::string() : csp.substr(at + 7, csp.find('\'', at + 7) - at - 7);
  };
  std::set<std::string> seen;
  for (const char* path : {"/", "/", "/agents"}) {
    auto page = client().Get(path, with_cookie());
    ASSERT_TRUE(page) << path;
    const std::string nonce = nonce_of(page);
    EXPECT_EQ(nonce.size(), 64u) << path;
    EXPECT_TRUE(seen.insert(nonce).second) << path << " repeats " << nonce;
  }
  for (const char* path : {"/assets/kelvarin.png", "/api/x", "/assets/missing.js"}) {
    auto other = client().Get(path, with_cookie());
    ASSERT_TRUE(other) << path;
    EXPECT_EQ(nonce_of(other), "") << path;
  }
}

// Text files go out in the stored form the client accepts, compressed at build time; nothing is
// compressed per request, API answers included.
TEST_F(HttpServerTest, SendsTheStoredFormTheClientAccepts) {
  const UiAsset* app = find_ui_asset("/assets/app.js");
  ASSERT_TRUE(app);
  ASSERT_FALSE(app->brotli.data.empty());
  ASSERT_FALSE(app->gzip.data.empty());
  EXPECT_LT(app->brotli.data.size(), app->gzip.data.size());
  const std::string plain(app->plain.data);

  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"identity", ""},
      {"gzip, deflate", "gzip"},
      {"gzip, deflate, br", "br"},
      {"BR", "br"},
      {"br;q=0, gzip", "gzip"},
      {"br;q=0.0, gzip;q=0", ""},
      {"*", "br"},
      {"*;q=0.5, br;q=0", "gzip"},
      {"deflate", ""},
  };
  for (const auto& [accept, encoding] : cases) {
    auto raw = client();
    raw.set_decompress(false);
    auto r = raw.Get("/assets/app.js", with_cookie({{"Accept-Encoding", accept}}));
    ASSERT_TRUE(r) << accept;
    EXPECT_EQ(r->status, 200) << accept;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), encoding) << accept;
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding") << accept;
    const UiForm& want = app->form_for(accept);
    EXPECT_EQ(want.encoding, encoding) << accept;
    EXPECT_EQ(r->body, want.data) << accept;
    EXPECT_EQ(r->get_header_value("ETag"), want.etag) << accept;

    // The stored form decodes to the file itself.
    auto decoded = client().Get("/assets/app.js", with_cookie({{"Accept-Encoding", accept}}));
    ASSERT_TRUE(decoded) << accept;
    EXPECT_TRUE(decoded->body == plain) << accept;
  }
  // Each form has its own tag: a tag of one form does not revalidate another.
  EXPECT_NE(app->brotli.etag, app->plain.etag);
  EXPECT_NE(app->brotli.etag, app->gzip.etag);
  auto other =
      client().Get("/assets/app.js", with_cookie({{"Accept-Encoding", "gzip"}, {"If-None-Match", app->brotli.etag}}));
  EXPECT_EQ(other->status, 200);
  auto same =
      client().Get("/assets/app.js", with_cookie({{"Accept-Encoding", "gzip"}, {"If-None-Match", app->gzip.etag}}));
  EXPECT_EQ(same->status, 304);

  // Files that do not compress go out as they are, with nothing to vary on.
  auto raw = client();
  raw.set_decompress(false);
  auto logo = raw.Get("/assets/kelvarin.png", with_cookie({{"Accept-Encoding", "br, gzip"}}));
  EXPECT_EQ(logo->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(logo->get_header_value("Vary"), "");

  // API answers and refusals stay plain, whatever the client accepts.
  for (const char* op : {"get_all_settings", "nope"}) {
    auto r = raw.Post((std::string("/api/") + op).c_str(), with_cookie({{"Accept-Encoding", "br, gzip"}}), "{}",
                      "application/json");
    ASSERT_TRUE(r) << op;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "") << op;
    EXPECT_TRUE(Json::parse(r->body, nullptr, false).is_object()) << op;
  }
}

}  // namespace
}  // namespace kelvarin::server

// ---- limits: slow, idle and oversized requests ------------------------------------------

namespace kelvarin::server {
namespace {

using testing::RawClient;

long rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return 0;
}

// Each idle connection is a descriptor here and (for a while) one in the server. The old limit
// comes back when the object ends: later tests in the same process keep the one they started with.
class RaisedOpenFileLimit {
 public:
  RaisedOpenFileLimit() { raise(); }
  ~RaisedOpenFileLimit() {
    if (raised_) setrlimit(RLIMIT_NOFILE, &old_);
  }

 private:
  void raise() {
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_), 0);
    rlimit limit = old_;
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    raised_ = true;
    ASSERT_GE(limit.rlim_cur, 8000u) << "the machine allows too few open files for this test";
  }
  rlimit old_{};
  bool raised_ = false;
};

TEST_F(HttpServerTest, ApiAnswersWithinASecondWhileSlowAndIdleConnectionsAreHeld) {
  const RaisedOpenFileLimit open_files;
  auto answers_quickly = [&](const char* phase) {
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      auto r = api("get_startup_state", with_cookie());
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_TRUE(r) << phase << ", round " << round;
      EXPECT_EQ(r->status, 200) << phase;
      EXPECT_LT(took, std::chrono::seconds(1)) << phase << ", round " << round;
    }
  };
  // 16 clients sending their request a byte at a time...
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 16; ++i) slow.push_back(std::make_unique<RawClient>(server_.port()));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "POST /api/get_startup_state HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (size_t at = 0; at < head.size() && !done; ++at) {
      for (auto& c : slow) c->send(head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  answers_quickly("16 slow clients");
  // ...then 3,000 that say nothing.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 3000; ++i) idle.push_back(std::make_unique<RawClient>(server_.port()));
  answers_quickly("3,000 idle connections");
  done = true;
  trickle.join();
}

// A body past the cap, whatever its framing, is refused with a 413 that says 413; a compressed
// body, which could inflate past any cap, is refused unread; a deeply nested one before parsing.
TEST_F(HttpServerTest, OversizedBodiesAreRefusedQuicklyWithBoundedMemory) {
  const std::string port = std::to_string(server_.port());
  const std::string head = "POST /api/get_all_settings HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + origin_line_ +
                           "Cookie: " + cookie_ + "\r\nContent-Type: application/json\r\n";
  // 70 MB of zeros, gzip-compressed: about 70 kB on the wire.
  const std::filesystem::path zeros = dir_ / "zeros";
  { std::ofstream create(zeros); }
  std::filesystem::resize_file(zeros, 70u << 20);
  ProcessOptions gzip;
  gzip.argv = {"gzip", "-c", zeros.string()};
  gzip.timeout = std::chrono::seconds(60);
  auto bomb = run_process(gzip);
  ASSERT_TRUE(bomb && bomb->exit_code == 0);
  ASSERT_LT(bomb->stdout_text.size(), 1u << 20);

  const std::string one_mb_chunk = "100000\r\n" + std::string(1 << 20, '[') + "\r\n";
  // Under the operation's cap, so only its depth refuses it.
  const std::string nested(kApiMaxBody - 1, '[');
  struct Case {
    const char* what;
    std::string headers;
    std::function<bool(RawClient&)> send_body;
    int status;
    const char* type;
  } cases[] = {
      {"chunked, 70 MB", "Transfer-Encoding: chunked\r\n",
       [&](RawClient& c) {
         for (int i = 0; i < 70; ++i) {
           if (!c.send(one_mb_chunk)) return false;
         }
         return c.send("0\r\n\r\n");
       },
       413, "payload_too_large"},
      {"length past the cap", "Content-Length: " + std::to_string(70u << 20) + "\r\n", [](RawClient&) { return true; },
       413, "payload_too_large"},
      {"gzip inflating to 70 MB",
       "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb->stdout_text.size()) + "\r\n",
       [&](RawClient& c) { return c.send(bomb->stdout_text); }, 415, "unsupported_media_type"},
      {"8 MB of nested brackets", "Content-Length: " + std::to_string(nested.size()) + "\r\n",
       [&](RawClient& c) { return c.send(nested); }, 400, "invalid_request"},
  };
  const long rss_before = rss_mb();
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    RawClient client(server_.port());
    ASSERT_TRUE(client.send(head + c.headers + "\r\n")) << c.what;
    // The server may stop reading once it has refused; what it answered is still there to read.
    std::thread sender([&] { c.send_body(client); });
    std::string answer = client.receive_response();
    ::shutdown(client.fd(), SHUT_RDWR);
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    ASSERT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u)
        << c.what << ": " << answer.substr(0, 200);
    Json error = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4))["error"];
    EXPECT_EQ(error["code"], c.status) << c.what;
    EXPECT_EQ(error["type"], c.type) << c.what;
  }
  // The nested body itself and one capped buffer, far from the gigabytes a parse of one took.
  EXPECT_LT(rss_mb() - rss_before, 400) << "MB more after the oversized bodies";
}

// Host, Origin and token are read from the head: a request without them is answered before any
// of its body is sent or invited (the client here sends none at all), and the connection ends.
TEST_F(HttpServerTest, RefusesOnTheHeadBeforeAnyBody) {
  const std::string port = std::to_string(server_.port());
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string cookie = "Cookie: " + cookie_ + "\r\n";
  const std::string upload = "POST /api/upload_attachment HTTP/1.1\r\n";
  // 90 MiB promised: under the upload cap, so only the head can refuse it.
  const std::string body_head = "Content-Type: application/json\r\nContent-Length: 94371840\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"foreign host", upload + "Host: evil.example:" + port + "\r\n" + cookie, 403},
      {"foreign origin", upload + host + "Origin: http://evil.example\r\n" + cookie, 403},
      {"two hosts", upload + host + host + cookie, 400},
      {"no token", upload + host, 401},
      {"wrong token", upload + host + "Cookie: kelvarin_token_" + port + "=" + std::string(64, 'b') + "\r\n", 401},
      {"asks for 100 Continue without a token", upload + host + "Expect: 100-continue\r\n", 401},
      // The hand-over goes without the token only as itself: a GET with no body.
      {"a body sent to the hand-over", "POST /auth?token=" + token_ + " HTTP/1.1\r\n" + host, 401},
  };
  for (const Case& c : cases) {
    RawClient client(server_.port());
    ASSERT_TRUE(client.send(c.head + body_head)) << c.what;
    const std::string answer = client.receive_response();
    ASSERT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what << ": " << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(Json::parse(answer.substr(answer.find("\r\n\r\n") + 4))["error"]["code"], c.status) << c.what;
    EXPECT_TRUE(client.closed_by_server()) << c.what;
  }
  // With the token the body is invited, and the rest of the request is read as always.
  RawClient client(server_.port());
  ASSERT_TRUE(client.send("POST /api/get_all_settings HTTP/1.1\r\n" + host + cookie + origin_line_ +
                          "Expect: 100-continue\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n"));
  EXPECT_EQ(client.receive(25), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.send("{}"));
  EXPECT_EQ(client.receive_response().rfind("HTTP/1.1 200 ", 0), 0u);
}

// Every loopback program is one peer, so heads that never end could fill all its connections;
// they make room, and calls with the token go on being answered.
TEST_F(HttpServerTest, CallsAreServedWhileHalfSentHeadsHoldEverySlot) {
  const RaisedOpenFileLimit open_files;
  std::vector<std::unique_ptr<RawClient>> half;
  for (int i = 0; i < 140; ++i) {
    half.push_back(std::make_unique<RawClient>(server_.port()));
    half.back()->send("POST /api/get_all_settings HTTP/1.1\r\nHost: 127.0.0.1");
  }
  for (int call = 0; call < 5; ++call) {
    auto r = api("get_all_settings", with_cookie());
    ASSERT_TRUE(r) << "call " << call << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200) << call;
    half.push_back(std::make_unique<RawClient>(server_.port()));
    half.back()->send("POST /api/get_all_settings HTTP/1.1\r\nHost: 127.0.0.1");
  }
}

// A head another reader could split otherwise is refused in words before anything is served,
// with the token or without it: white space before a field's colon, lines ended by a bare LF (once
// held until the head's deadline), a bare CR or a NUL inside a value.
TEST_F(HttpServerTest, AHeadOthersWouldReadOtherwiseIs400) {
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  const struct {
    const char* what;
    std::string request;
    const char* words;
  } cases[] = {
      {"white space before a colon",
       "POST /api/get_all_settings HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie_ + "\r\n" + origin_line_ +
           "Content-Type: application/json\r\nContent-Length : 2\r\n\r\n{}",
       "header field name"},
      {"bare LF throughout", "GET / HTTP/1.1\nHost: " + host + "\nCookie: " + cookie_ + "\n\n", "CR LF"},
      {"bare LF throughout, no token", "GET /api/x HTTP/1.1\nHost: " + host + "\n\n", "CR LF"},
      {"a bare CR inside a value", "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-A: 1\rCookie: " + cookie_ + "\r\n\r\n",
       "CR"},
      {"a NUL inside a value",
       "GET / HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie_ + std::string("\0", 1) + "x\r\n\r\n", "NUL"},
  };
  for (const auto& c : cases) {
    RawClient raw(server_.port());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(raw.send(c.request)) << c.what;
    std::string answer = raw.receive_response();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what << ", not at the deadline";
    ASSERT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << c.what << ": " << answer;
    Json error = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4))["error"];
    EXPECT_EQ(error["code"], 400) << c.what;
    EXPECT_NE(error["message"].get<std::string>().find(c.words), std::string::npos) << c.what << ": " << error.dump();
  }
}

TEST_F(HttpServerTest, WhatHttplibRefusesCarriesItsOwnCode) {
  RawClient c(server_.port());
  // With the token: the head's check lets it through, and httplib itself refuses the request line.
  ASSERT_TRUE(
      c.send("NONSENSE\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\nCookie: " + cookie_ + "\r\n\r\n"));
  std::string answer = c.receive_response();
  ASSERT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  EXPECT_EQ(Json::parse(answer.substr(answer.find("\r\n\r\n") + 4))["error"]["code"], 400);
}

}  // namespace
}  // namespace kelvarin::server
