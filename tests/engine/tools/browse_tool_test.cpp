// stealth_browse against a loopback server: address rules, the report layout, titles, images,
// statuses, redirects, charsets and the 8000-character cut, on small and real saved pages.
#include <gtest/gtest.h>

#include "engine/tools/browse_tool.h"
#include "engine/tools/web_client.h"
#include "support/text.h"
#include "web_test_server.h"

using namespace kelvarin;

namespace {

// Fixture with a loopback server and two helpers. A test registers HTML through page(), passes the
// returned address to browse(), and compares parts of the text report that stealth_browse builds.
// Each test gets a new server, so page names cannot clash between tests.
class StealthBrowse : public ::testing::Test {
 protected:
  webtest::WebTestServer server;

  // For calls that must succeed. A failure is recorded with the tool's message and an empty string
  // returned, so the test goes on and its later checks run against empty text.
  std::string browse(const Json& input) {
    auto answer = stealth_browse(input);
    EXPECT_TRUE(answer) << (answer ? "" : tool_error_message(answer.error()));
    return answer ? *answer : "";
  }
  // Registers the body and returns its address. The ct parameter is "text/html; charset=utf-8" in
  // percent encoding. The name goes into the query as it is, so it must need no encoding.
  std::string page(const std::string& name, std::string body) {
    server.add_page(name, std::move(body));
    return server.url("/html?name=" + name + "&ct=text%2Fhtml%3B%20charset%3Dutf-8");
  }
};

}  // namespace

TEST_F(StealthBrowse, AddressMustBeAbsolute) {
  const std::string refusal = "Tool 'stealth_browse' failed: stealth_browse requires a full http:// or https:// URL.";
  // A leading space is not trimmed, and the scheme must be in lower case. The fourth input has a
  // valid url and is still refused, because the text under "query" is taken ahead of it.
  for (const Json& in : {Json{{"url", " http://x"}}, Json{{"url", "HTTP://x"}}, Json{{"url", "example.com"}},
                         Json{{"query", "cats"}, {"url", server.url("/echo")}}, Json{{"input", 5}}, Json("x")}) {
    auto answer = stealth_browse(in);
    ASSERT_FALSE(answer) << in.dump();
    EXPECT_EQ(tool_error_message(answer.error()), refusal) << in.dump();
  }
}

TEST_F(StealthBrowse, ProtocolRelativeAddressGoesOverHttps) {
  // Nothing listens for TLS there: the attempt shows the address became https.
  auto answer = stealth_browse(Json{{"url", "//127.0.0.1:1/x"}});
  ASSERT_FALSE(answer);
  // The message quotes the address that was tried, which is the only visible sign of the added
  // scheme.
  EXPECT_TRUE(text::contains(tool_error_message(answer.error()), "(https://127.0.0.1:1/x)"))
      << tool_error_message(answer.error());
}

TEST_F(StealthBrowse, ReportLayout) {
  const std::string url = page("p",
                               "<html><head><title>A &amp; B</title></head><body>"
                               "<img src=\"https://img.example/one.png\"><p>Hello <b>there</b></p></body></html>");
  // The address may also come under "input". The title is decoded from &amp; and appears twice: on
  // its own line and at the start of the page content, since the text of the title element counts
  // as page text.
  EXPECT_EQ(browse(Json{{"input", url}}),
            "URL: " + url +
                "\nStatus: 200 OK\nTitle: A & B\n\n--- VISUAL ASSETS ---\n"
                "[IMAGE: https://img.example/one.png]\n\n\n--- PAGE CONTENT ---\nA & B Hello there");
  // Without images the asset section holds no lines, but the blank lines before the content
  // heading remain.
  const std::string bare = page("bare", "<p>x</p>");
  EXPECT_EQ(
      browse(Json{{"url", bare}}),
      "URL: " + bare + "\nStatus: 200 OK\nTitle: Untitled page\n\n--- VISUAL ASSETS ---\n\n\n--- PAGE CONTENT ---\nx");
  // A title holding only white space is treated like a missing one.
  EXPECT_TRUE(
      text::contains(browse(Json{{"url", page("empty-title", "<title> </title>")}}), "\nTitle: Untitled page\n"));
}

TEST_F(StealthBrowse, ImageRules) {
  std::string html;
  // Fifteen images, numbered 0 to 14, against a list that ends after ten: 9.jpg is the last one
  // shown.
  for (int i = 0; i < 15; ++i) html += "<img alt=\"x\" src=\"http://i.example/" + std::to_string(i) + ".jpg\">";
  const std::string listed = browse(Json{{"url", page("many", html)}});
  // The heading follows 9.jpg directly, so no further entry and no "more" note stands between
  // them.
  EXPECT_TRUE(text::contains(listed, "[IMAGE: http://i.example/9.jpg]\n\n\n--- PAGE CONTENT"));
  EXPECT_FALSE(text::contains(listed, "10.jpg"));

  // Four of the nine tags survive. Lower-case "logo" and "icon" addresses are dropped, but
  // Logo.png passes, so that filter respects case while the tag and attribute names do not.
  // Single-quoted, relative and protocol-relative sources are left out. The src attribute is used
  // and data-src ignored, and duplicates are kept.
  const std::string mixed = browse(Json{
      {"url", page("mixed",
                   "<img src=\"https://a/logo.png\"><IMG SRC=\"https://a/Logo.png\"><img src=\"https://a/icon-1.png\">"
                   "<img src='https://a/single.png'><img src=\"/relative.png\"><img src=\"//a/proto.png\">"
                   "<img data-src=\"https://a/lazy.png\" src=\"https://a/real.png\"><img "
                   "src=\"https://a/dup.png\"><img src=\"https://a/dup.png\">")}});
  // 22 is the length of the heading with its line break, so the text begins at the first image
  // line.
  const std::string assets = mixed.substr(mixed.find("--- VISUAL ASSETS ---\n") + 22);
  EXPECT_TRUE(text::starts_with(assets,
                                "[IMAGE: https://a/Logo.png]\n[IMAGE: https://a/real.png]\n"
                                "[IMAGE: https://a/dup.png]\n[IMAGE: https://a/dup.png]\n\n\n"))
      << assets;
}

TEST_F(StealthBrowse, StatusesAndRedirects) {
  // An HTTP error status is still a successful call: the report carries the status and the page
  // that came with it.
  EXPECT_TRUE(text::starts_with(browse(Json{{"url", server.url("/status/404")}}),
                                "URL: " + server.url("/status/404") + "\nStatus: 404 Not Found\nTitle: Status page\n"));
  EXPECT_TRUE(
      text::contains(browse(Json{{"url", server.url("/status/299")}}), "\nStatus: 299 <unknown status code>\n"));
  EXPECT_TRUE(
      text::contains(browse(Json{{"url", server.url("/status/500")}}), "\nStatus: 500 Internal Server Error\n"));
  // The URL line shows where the redirects ended, not the address that was asked for.
  EXPECT_TRUE(text::starts_with(browse(Json{{"url", server.url("/redirect/2")}}),
                                "URL: " + server.url("/redirect/0") + "\nStatus: 200 OK\nTitle: Final\n"));
  // Twelve redirects are more than the client follows, and that is a failed call rather than a
  // report.
  auto looped = stealth_browse(Json{{"url", server.url("/redirect/12")}});
  ASSERT_FALSE(looped);
  EXPECT_TRUE(
      text::starts_with(tool_error_message(looped.error()), "Tool 'stealth_browse' failed: error sending request"));
}

TEST_F(StealthBrowse, ContentIsCutAt8000Characters) {
  // Of 9000 letters 8000 stay, followed by three dots to mark the cut.
  const std::string long_text = browse(Json{{"url", page("long", "<p>" + std::string(9000, 'z') + "</p>")}});
  EXPECT_TRUE(text::ends_with(long_text, "\n--- PAGE CONTENT ---\n" + std::string(8000, 'z') + "..."));
  // A text of exactly 8000 characters is not cut and gets no dots, which pins the limit as
  // inclusive.
  const std::string exact = browse(Json{{"url", page("exact", std::string(8000, 'y'))}});
  EXPECT_TRUE(text::ends_with(exact, "\n" + std::string(8000, 'y')));
}

TEST_F(StealthBrowse, LargePage) {
  const std::string report = browse(Json{{"url", server.url("/large/16")}});
  EXPECT_TRUE(text::starts_with(report, "URL: " + server.url("/large/16") + "\nStatus: 200 OK\nTitle: Large page\n"));
  EXPECT_TRUE(text::contains(report, "[IMAGE: https://img.example/big.png]\n"));
  EXPECT_TRUE(text::ends_with(report, "..."));
  // The entity in each row is decoded and the rows are joined by single spaces, so the limit
  // applies to the cleaned text and not to the markup.
  EXPECT_TRUE(text::contains(report, "--- PAGE CONTENT ---\nLarge page row 0 & more row 1 & more"));
  // 21 is the length of the heading with its line break. What follows must be 8000 kept characters
  // plus the three dots, 8003 in all.
  EXPECT_EQ(text::char_count(report.substr(report.find("--- PAGE CONTENT ---\n") + 21)), 8003u);
}

TEST_F(StealthBrowse, RealPages) {
  struct Case {
    const char* path;
    // Null skips the title check for that page.
    const char* title;
    size_t images;
  };
  // Saved pages with and without a charset in the content type, one of them in Shift_JIS. The last
  // names none in the header, and its title must still come out in readable Korean and Chinese
  // characters.
  const Case cases[] = {
      {"/page/html/readability-ars-1.html?ct=text%2Fhtml",
       "Just-released Minecraft exploit makes it easy to crash game servers | Ars Technica", 1},
      {"/page/html/readability-mercurial.html?ct=text%2Fhtml%3B%20charset%3Dutf-8",
       "Evolve: Shared Mutable History — evolve extension for Mercurial", 0},
      {"/page/html/readability-lazy-image-1.html?ct=text%2Fhtml", nullptr, 10},
      {"/page/html/wpull-videogame_top.htm?ct=text%2Fhtml%3B%20charset%3DShift_JIS", "VIDEO GAME TOP", 1},
      {"/page/html/wpull-kcna.html?ct=text%2Fhtml", "Korea News Service Korean News 조선통신 朝鮮通信", 0},
  };
  for (const auto& c : cases) {
    const std::string report = browse(Json{{"url", server.url(c.path)}});
    if (c.title) {
      EXPECT_TRUE(text::contains(report, std::string("\nTitle: ") + c.title + "\n")) << c.path;
    }
    const size_t start = report.find("--- VISUAL ASSETS ---\n");
    const size_t end = report.find("\n\n--- PAGE CONTENT ---\n");
    // Both positions must be valid before they are used below, since substr throws when its start
    // is npos.
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    size_t images = 0;
    // Counts the markers between the two headings only, so the same text inside the page content
    // would not add to the number. Searching on from at + 1 keeps the loop from finding the same
    // marker again.
    for (size_t at = report.find("[IMAGE: ", start); at != std::string::npos && at < end;
         at = report.find("[IMAGE: ", at + 1))
      ++images;
    EXPECT_EQ(images, c.images) << c.path << "\n" << report.substr(start, end - start);
    // These three bytes are U+FFFD in UTF-8, the character put in place of undecodable bytes.
    // Finding one would mean the page was read in the wrong charset.
    EXPECT_FALSE(text::contains(report.substr(end), "\xEF\xBF\xBD")) << c.path;
  }
}

// A code without a registered text keeps its number and gets a fixed phrase. 418 is treated that
// way too, just like 299.
TEST(HttpStatusText, RegisteredAndUnknown) {
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
  EXPECT_EQ(http_status_text(418), "418 <unknown status code>");
}
