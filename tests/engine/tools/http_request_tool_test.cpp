// The http_request tool against a real loopback server: inputs, methods, headers and bodies,
// statuses, redirects, content types, charsets, cleaning and the 6000-character cut.
#include <gtest/gtest.h>

#include "engine/tools/http_request_tool.h"
#include "engine/tools/tool_executor.h"
#include "engine/tools/web_client.h"
#include "support/text.h"
#include "web_test_server.h"

using namespace kelvarin;

namespace {

// Fixture with a loopback server and helpers for the possible outcomes: call() for requests that
// must succeed, failure() for those that must not, and echoed() for what the server received. The
// last one reads the echo from the report's body, so it sees the request only after the answer has
// been cleaned.
class HttpRequestTool : public ::testing::Test {
 protected:
  webtest::WebTestServer server;

  // Returns the parsed report, or a null value after a failed call, which is recorded with the
  // tool's message.
  Json call(const Json& input) {
    auto answer = http_request(input);
    EXPECT_TRUE(answer) << (answer ? "" : tool_error_message(answer.error()));
    return answer ? Json::parse(*answer) : Json();
  }
  // The dereference in the message is evaluated only when the expectation fails, and then there is
  // an answer to show.
  std::string failure(const Json& input) {
    auto answer = http_request(input);
    EXPECT_FALSE(answer) << *answer;
    return answer ? "" : tool_error_message(answer.error());
  }
  // What the echo endpoint saw, read back from the cleaned body.
  Json echoed(const Json& input) { return Json::parse(call(input)["body"].get<std::string>()); }
};

}  // namespace

TEST_F(HttpRequestTool, MissingUrl) {
  // The URL is checked before the method, so an invalid method without a URL still reports the
  // URL. An ftp address under "input" does not count as a URL, and neither does a number under
  // "url".
  for (const char* in : {R"({})", R"({"method":"NOT VALID"})", R"({"input":"ftp://x"})", R"({"url":7})", R"("text")"})
    EXPECT_EQ(failure(Json::parse(in)), "Tool 'http_request' failed: Missing URL for HTTP request.") << in;
}

TEST_F(HttpRequestTool, AnswerShape) {
  auto answer = http_request(Json{{"url", server.url("/echo")}});
  ASSERT_TRUE(answer);
  const Json report = Json::parse(*answer);
  // Parsing and writing the report again must give the same text, which rules out extra white
  // space.
  EXPECT_EQ(*answer, to_compact(report));  // compact
  std::vector<std::string> keys;
  for (const auto& [k, v] : report.items()) keys.push_back(k);
  // The order of the members is part of the answer's form, so it is compared along with the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "ok", "url", "content_type", "body"}));
  EXPECT_EQ(report["status"], 200);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["url"], server.url("/echo"));
  EXPECT_EQ(report["content_type"], "application/json");
}

TEST_F(HttpRequestTool, Methods) {
  EXPECT_EQ(echoed(Json{{"input", server.url("/echo")}})["method"], "GET");  // a bare URL under "input"
  EXPECT_EQ(echoed(Json{{"url", server.url("/echo")}, {"method", "post"}})["method"], "POST");
  // A method that is not text is ignored and GET used, whereas an empty text further down is an
  // error and does not fall back.
  EXPECT_EQ(echoed(Json{{"url", server.url("/echo")}, {"method", 5}})["method"], "GET");
  EXPECT_EQ(echoed(Json{{"url", server.url("/echo")}, {"method", "delete"}})["method"], "DELETE");
  EXPECT_EQ(failure(Json{{"url", server.url("/echo")}, {"method", ""}}),
            "Tool 'http_request' failed: Unsupported HTTP method '': invalid HTTP method");
  // The message shows the method in upper case, so the conversion happens before the check.
  EXPECT_EQ(failure(Json{{"url", server.url("/echo")}, {"method", "ge t"}}),
            "Tool 'http_request' failed: Unsupported HTTP method 'GE T': invalid HTTP method");
}

TEST_F(HttpRequestTool, HeadersAndBodies) {
  const std::string url = server.url("/echo");
  Json seen = echoed(
      Json{{"url", url},
           {"method", "POST"},
           {"headers", {{"X-One", "1"}, {"X-Num", 2}, {"X-Bool", true}, {"X-Null", nullptr}, {"X-Obj", {{"a", 1}}}}},
           {"body", "raw text"}});
  EXPECT_EQ(seen["headers"]["X-One"], "1");
  // Only headers with text values are sent. The others are left out without an error and are not
  // converted to text.
  for (const char* skipped : {"X-Num", "X-Bool", "X-Null", "X-Obj"}) EXPECT_FALSE(seen["headers"].contains(skipped));
  EXPECT_EQ(seen["body"], "raw text");
  EXPECT_FALSE(seen["headers"].contains("Content-Type"));  // none is added for a plain body
  EXPECT_EQ(seen["headers"]["User-Agent"], "Kelvarin/0.1.3 (+local-first mission control)");

  // A body that is not text is sent as its JSON form. Null counts as a body too and arrives as the
  // word "null".
  EXPECT_EQ(echoed(Json{{"url", url}, {"method", "POST"}, {"body", 42}})["body"], "42");
  EXPECT_EQ(echoed(Json{{"url", url}, {"method", "POST"}, {"body", nullptr}})["body"], "null");
  // When both are given, "body" wins and "json" is not sent.
  seen = echoed(Json{{"url", url}, {"method", "PUT"}, {"body", "b"}, {"json", {{"j", 1}}}});
  EXPECT_EQ(seen["body"], "b");
  seen = echoed(Json{{"url", url}, {"method", "POST"}, {"json", {{"j", 1}}}});
  EXPECT_EQ(seen["body"], R"({"j":1})");
  EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
  // The caller's content type is recognised in any case, so the JSON default is not added beside
  // it. The echo keeps names as they were sent, which is why both spellings can be checked.
  seen = echoed(Json{{"url", url}, {"method", "POST"}, {"headers", {{"content-type", "text/x-custom"}}}, {"json", 1}});
  EXPECT_EQ(seen["headers"]["content-type"], "text/x-custom");
  EXPECT_FALSE(seen["headers"].contains("Content-Type"));
  // A GET may carry a body too, and stays a GET.
  EXPECT_EQ(echoed(Json{{"url", url}, {"body", "q"}})["method"], "GET");
}

TEST_F(HttpRequestTool, HeaderThatWouldSplitTheRequestIsRefused) {
  const std::string url = server.url("/echo");
  // Compared again at the end, to show that neither refused request reached the server.
  const int before = server.requests();
  // A line break inside the value would end the header and start a second one, so the request has
  // to fail before it is sent.
  const std::string error = failure(Json{{"url", url}, {"headers", {{"X-A", "1\r\nX-Injected: yes"}}}});
  EXPECT_TRUE(text::starts_with(error, "Tool 'http_request' failed: error sending request for url (" + url + ")"))
      << error;
  EXPECT_FALSE(failure(Json{{"url", url}, {"headers", {{"Bad Name", "1"}}}}).empty());
  EXPECT_EQ(server.requests(), before);
}

TEST_F(HttpRequestTool, StatusesAndRedirects) {
  Json report = call(Json{{"url", server.url("/status/404")}});
  EXPECT_EQ(report["status"], 404);
  EXPECT_EQ(report["ok"], false);
  // The page's title and text are joined into one line once the markup is gone.
  EXPECT_EQ(report["body"], "Status page code 404");
  // Success is not limited to 200, while 404 and 500 give a report with ok set to false and not a
  // failed call.
  EXPECT_EQ(call(Json{{"url", server.url("/status/204")}})["ok"], true);
  EXPECT_EQ(call(Json{{"url", server.url("/status/500")}})["ok"], false);

  report = call(Json{{"url", server.url("/redirect/3")}});
  EXPECT_EQ(report["status"], 200);
  EXPECT_EQ(report["url"], server.url("/redirect/0"));
  EXPECT_EQ(report["body"], "Final arrived");
  // Ten redirects are the most that are followed. The eleventh turns the call into a failure.
  EXPECT_EQ(call(Json{{"url", server.url("/redirect/10")}})["url"], server.url("/redirect/0"));
  const std::string too_many = failure(Json{{"url", server.url("/redirect/11")}});
  EXPECT_TRUE(text::contains(too_many, "redirect")) << too_many;
}

TEST_F(HttpRequestTool, TransportFailuresCarryTheClientText) {
  // An unsupported scheme, an empty address and a port where nothing listens. Empty text under
  // "url" is not a missing URL: it goes to the client and fails there.
  for (const std::string url : {"ftp://127.0.0.1/x", "", "http://127.0.0.1:1/"}) {
    const std::string error = failure(Json{{"url", url}});
    EXPECT_TRUE(text::starts_with(error, "Tool 'http_request' failed: error sending request for url (")) << error;
  }
}

TEST_F(HttpRequestTool, ContentTypes) {
  server.add_page("p", "<b>x</b>");
  server.add_page("empty", "");  // the server names no type for an empty body
  // A missing header is reported as "unknown", but one that is present and empty stays empty.
  EXPECT_EQ(call(Json{{"url", server.url("/html?name=empty")}})["content_type"], "unknown");
  EXPECT_EQ(call(Json{{"url", server.url("/html?name=p&ct=")}})["content_type"], "");
  // The header value is passed on unchanged, including the tab before the charset.
  EXPECT_EQ(call(Json{{"url", server.url("/html?name=p&ct=text%2Fhtml%3B%09charset%3Dutf-8")}})["content_type"],
            "text/html;\tcharset=utf-8");
}

TEST_F(HttpRequestTool, BodyIsCleanedAndCut) {
  server.add_page("long", "<p>" + std::string(10000, 'a') + "</p>");
  server.add_page("exact", std::string(6000, 'b'));
  server.add_page("json", "{\n  \"a\": \"<tag>\"\n}");
  // The tags are removed before the text is measured, so all 6000 kept characters are letters and
  // the dots come on top.
  EXPECT_EQ(call(Json{{"url", server.url("/html?name=long")}})["body"], std::string(6000, 'a') + "...");
  EXPECT_EQ(call(Json{{"url", server.url("/html?name=exact")}})["body"], std::string(6000, 'b'));
  // A JSON body is cleaned like HTML: the piece in angle brackets becomes a space and runs of
  // white space shrink to one. A JSON answer holding markup therefore does not come back as it was
  // sent.
  EXPECT_EQ(call(Json{{"url", server.url("/html?name=json")}})["body"], "{ \"a\": \" \" }");
}

TEST_F(HttpRequestTool, CharsetOfTheResponse) {
  const std::string url = server.url("/page/html/wpull-webtv.net_tvfoutreach_cocountdownto666.html");
  // The same saved bytes are fetched twice and only the declared charset differs, so any
  // difference in the text comes from decoding.
  const std::string as_declared = call(Json{{"url", url + "?ct=text%2Fhtml%3B%20charset%3Dwindows-1252"}})["body"];
  EXPECT_TRUE(text::contains(as_declared, "©"));
  EXPECT_FALSE(text::contains(as_declared, "\xEF\xBF\xBD"));
  // Without a charset the body is read as UTF-8, bad bytes replaced.
  const std::string undeclared = call(Json{{"url", url}})["body"];
  EXPECT_TRUE(text::contains(undeclared, "\xEF\xBF\xBD"));
}

TEST_F(HttpRequestTool, CallerLimitEndsASlowAnswer) {
  Tool tool;
  tool.name = "http_request";
  tool.language = "python";  // a web tool's name wins over the row's language
  ToolCallOptions options;
  // Far shorter than the tool would otherwise wait. The limit comes from the caller and appears in
  // the message as its own number of milliseconds.
  options.timeout = std::chrono::milliseconds(300);
  auto answer = execute_tool(tool, Json{{"url", server.url("/slow")}}, options);
  ASSERT_FALSE(answer);
  EXPECT_EQ(tool_error_message(answer.error()), "Tool 'http_request' timed out after 300 ms.");
}

// Uses the web client directly, because the 6000-character cut of the tool would hide how much was
// read.
TEST_F(HttpRequestTool, BodiesStopAtTheReadLimit) {
  auto client = build_web_client(tool_http_user_agent);
  ASSERT_TRUE(client);
  WebRequest request;
  request.url = server.url("/large/66");
  auto response = web_send(*client, request);
  ASSERT_TRUE(response) << response.error().to_string();
  EXPECT_EQ(response->status, 200);
  // Reaching the limit is not an error: the status stays 200 and the beginning of the page is
  // returned. The two bounds together require the text to stay within the limit and end less than
  // 1024 bytes short of it, so reading may not give up early.
  EXPECT_LE(response->text.size(), kWebBodyLimit);
  EXPECT_GT(response->text.size(), kWebBodyLimit - 1024);
  EXPECT_TRUE(text::starts_with(response->text, "<html><head><title>Large page</title>"));
}
