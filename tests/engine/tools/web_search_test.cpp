// stealth_search: the query guard and encoding, hits cut from saved result pages served on
// loopback, redirect links, ranking, the 8-hit cut and the JSON of the results block.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/tools/reply_blocks.h"
#include "engine/tools/web_search.h"
#include "support/text.h"
#include "support_lib/temp_dir.h"
#include "web_test_server.h"

using namespace kelvarin;

namespace {

// Exercises the search tool from query to printed result block. Fixture tests point
// KELVARIN_SEARCH_URL at a loopback server, call stealth_search, then check the answer or what the
// server recorded; a page or address has to be set before each search. The plain tests at the end
// call the parser, the JSON writer and the encoder directly, without a server. Generated pages
// come from hit_html, so its markup has to stay in a form that parse_duckduckgo_results
// recognises.
class StealthSearch : public ::testing::Test {
 protected:
  webtest::WebTestServer server;
  kelvarin::testing::ScopedEnv search_url{"KELVARIN_SEARCH_URL"};

  // The /ddg/ route counts requests and records the target, which the /html route behind
  // use_page_text does not. Tests that read requests() or last_target() therefore need this
  // helper.
  void use_page(const std::string& file) { search_url.set(server.url("/ddg/" + file)); }
  void use_page_text(const std::string& html) {
    server.add_page("results", html);
    // This address already carries a parameter, so the search has to append its query with '&'; a
    // second '?' would spoil the name and the stored page would not be found. Calling the helper
    // again replaces the page under the same name.
    search_url.set(server.url("/html?name=results"));
  }

  Json hits(const Json& input) {
    auto answer = stealth_search(input);
    EXPECT_TRUE(answer) << (answer ? "" : tool_error_message(answer.error()));
    // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used where a value is
    // returned, so this return keeps a failed answer from being dereferenced below.
    if (!answer) return Json();
    EXPECT_TRUE(text::starts_with(*answer, "---SEARCH_RESULTS---\n")) << *answer;
    // 21 is the length of the marker line: 20 characters and its newline.
    return Json::parse(answer->substr(21));
  }
  std::string answer_text(const Json& input) {
    auto answer = stealth_search(input);
    EXPECT_TRUE(answer) << (answer ? "" : tool_error_message(answer.error()));
    return answer ? *answer : "";
  }
};

// Builds one hit. The arguments go in unescaped, so callers can pass tags and entities for the
// parser to deal with.
std::string hit_html(const std::string& href, const std::string& title, const std::string& snippet) {
  return "<div class=\"result results_links\"><h2><a rel=\"nofollow\" class=\"result__a\" href=\"" + href + "\">" +
         title + "</a></h2><a class=\"result__snippet\" href=\"" + href + "\">" + snippet + "</a></div>\n";
}

}  // namespace

TEST_F(StealthSearch, QueryGuardSendsNothing) {
  use_page("html-endpoint-uddg-2026.html");
  // The second row shows that a blank query does not fall back to another key such as url.
  for (const Json& in : {Json{{"query", "   "}}, Json{{"query", ""}, {"url", "cats"}}, Json{{"input", " \t"}}}) {
    auto answer = stealth_search(in);
    ASSERT_FALSE(answer) << in.dump();
    EXPECT_EQ(tool_error_message(answer.error()),
              "Tool 'stealth_search' failed: stealth_search requires a search query.");
  }
  // The page set above would have been counted on any request, so zero proves the guard acts
  // before the network is used.
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(StealthSearch, QueryTextAndEncoding) {
  use_page("html-endpoint-no-results-eof-trap.html");
  const std::pair<Json, std::string> cases[] = {
      {Json{{"input", 42}}, "q=42"},
      {Json{{"input", nullptr}}, "q=null"},
      {Json{{"input", "first"}, {"query", "second"}}, "q=first"},
      {Json{{"query", " two  words "}}, "q=+two++words+"},
      {Json{{"query", "a*b-c.d_e f/é&x=1"}}, "q=a*b-c.d_e+f%2F%C3%A9%26x%3D1"},
  };
  // Non-string input is sent as its JSON text, and input wins over query. Outer and doubled spaces
  // are sent as typed, each as '+', and é becomes its two UTF-8 bytes, %C3%A9.
  for (const auto& [in, query] : cases) {
    (void)answer_text(in);
    EXPECT_TRUE(text::ends_with(server.last_target(), "?" + query)) << server.last_target();
  }
  // Unlike the sent query, the message trims the outer spaces, while the two inner ones stay.
  EXPECT_EQ(answer_text(Json{{"query", " two  words "}}), "No search results found for 'two  words'.");
}

TEST_F(StealthSearch, RedirectLinksFromARealPage) {
  use_page("html-endpoint-uddg-2026.html");
  const Json list = hits(Json{{"query", "zz"}});  // no ranking token: page order stands
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0]["url"], "https://github.com/nxpatterns/gitnexus");
  EXPECT_EQ(list[1]["url"], "https://www.webdevtutor.net/blog/typescript-graph-client");
  EXPECT_EQ(list[4]["url"], "https://liberation-data.github.io/drivine/");
  EXPECT_EQ(list[4]["title"], "Drivine - Graph Database Client for Node.js & TypeScript");
  for (const auto& hit : list) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : hit.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "url", "snippet"}));
    EXPECT_FALSE(hit["snippet"].get<std::string>().empty());
    // No hit may still point at the redirect page; the target has to be taken out of its uddg
    // parameter.
    EXPECT_FALSE(text::contains(hit["url"].get<std::string>(), "duckduckgo.com/l/"));
  }
}

TEST_F(StealthSearch, DirectLinksFromARealPage) {
  use_page("html-endpoint-direct-links-2025.html");
  // The parser itself returns all ten hits of the page; the cut to eight happens later, in
  // stealth_search, as the last check of this test shows.
  const auto all = parse_duckduckgo_results(webtest::real_page("ddg/html-endpoint-direct-links-2025.html"));
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[0].url, "https://github.com/cloudwego/eino");
  EXPECT_EQ(all[9].url, "https://en.wikipedia.org/wiki/Eino");
  EXPECT_EQ(all[1].title, "Eino: 概述 | CloudWeGo");
  const Json list = hits(Json{{"query", "eino"}});
  EXPECT_EQ(list.size(), 8u);
}

TEST_F(StealthSearch, PagesWithoutHits) {
  use_page("html-endpoint-no-results-eof-trap.html");
  EXPECT_EQ(answer_text(Json{{"query", "testtest"}}), "No search results found for 'testtest'.");
  use_page("lite-endpoint-uddg-2026.html");  // another layout
  EXPECT_EQ(answer_text(Json{{"query", "x"}}), "No search results found for 'x'.");
}

TEST_F(StealthSearch, ErrorStatusesFail) {
  for (const char* code : {"404", "503"}) {
    search_url.set(server.url(std::string("/status/") + code));
    auto answer = stealth_search(Json{{"query", "cats"}});
    ASSERT_FALSE(answer) << code;
    const std::string message = tool_error_message(answer.error());
    EXPECT_TRUE(text::starts_with(message, "Tool 'stealth_search' failed: HTTP status ")) << message;
    EXPECT_TRUE(text::contains(message, code)) << message;
    // The message has to hold the full requested address, query included.
    EXPECT_TRUE(text::contains(message, server.url(std::string("/status/") + code + "?q=cats"))) << message;
  }
}

TEST_F(StealthSearch, RankingByQueryWordsInTitles) {
  const std::string none = hit_html("https://n/", "nothing here", "s");
  const std::string only_c = hit_html("https://c/", "gamma only", "s");
  const std::string a_and_b = hit_html("https://ab/", "Alpha and BETA", "s");
  const Json query = {{"query", "alpha beta gamma"}};
  auto urls = [&](const Json& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(h["url"]);
    return out;
  };
  use_page_text(a_and_b + only_c + none);
  EXPECT_EQ(urls(hits(query)), (std::vector<std::string>{"https://ab/", "https://c/", "https://n/"}));
  // The same hits in reverse page order must rank the same: two title words beat one, and one
  // beats none.
  use_page_text(none + only_c + a_and_b);
  EXPECT_EQ(urls(hits(query)), (std::vector<std::string>{"https://ab/", "https://c/", "https://n/"}));
  // Short words give no token; repeats count twice; a token matches inside a longer word.
  use_page_text(hit_html("https://1/", "to be", "s") + hit_html("https://2/", "gammaray", "s"));
  // With no tokens all hits tie, so page order stands. GAMMA below matches inside "gammaray" and
  // lifts the second hit to the front.
  EXPECT_EQ(urls(hits(Json{{"query", "to be"}})), (std::vector<std::string>{"https://1/", "https://2/"}));
  EXPECT_EQ(urls(hits(Json{{"query", "GAMMA"}})), (std::vector<std::string>{"https://2/", "https://1/"}));

  const std::vector<std::string> tokens = search_ranking_tokens("Alpha beta GAMMA to alpha");
  EXPECT_EQ(tokens, (std::vector<std::string>{"alpha", "beta", "gamma", "alpha"}));
  // Each token found in the title takes 10 off the key, and lower keys come first. "ALPHA beta"
  // matches alpha twice, as it is in the token list twice, and beta once: -30.
  EXPECT_EQ(search_result_rank_key({"ALPHA beta", "u", "", {}}, tokens), -30);
  EXPECT_EQ(search_result_rank_key({"gamma", "u", "", {}}, tokens), -10);
  EXPECT_EQ(search_result_rank_key({"none", "u", "", {}}, tokens), 0);
}

TEST_F(StealthSearch, TwelveHitsKeepEight) {
  std::string page;
  for (int i = 0; i < 12; ++i) page += hit_html("https://h/" + std::to_string(i), "hit " + std::to_string(i), "s");
  use_page_text(page);
  const Json list = hits(Json{{"query", "zz"}});
  ASSERT_EQ(list.size(), 8u);
  // Titles without a query word tie, so the first eight in page order survive, h/0 to h/7.
  EXPECT_EQ(list[7]["url"], "https://h/7");
  // An empty snippet does not drop a hit; the key is still written with an empty string.
  use_page_text(hit_html("https://one/", "one", ""));
  EXPECT_EQ(answer_text(Json{{"query", "zz"}}), R"(---SEARCH_RESULTS---
[{"title":"one","url":"https://one/","snippet":""}])");
}

TEST(ParseDuckduckgoResult, LinkAndTextRules) {
  struct Case {
    std::string href, title;
    std::optional<std::string> url;  // nothing: the hit is dropped
  };
  const Case cases[] = {
      {"//example.com/a", "t", "https://example.com/a"},
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fx.org%2Fa%20b&amp;rut=1", "t", "https://x.org/a b"},
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fx.org%2F%2520&rut=1", "t", "https://x.org/%20"},  // decoded once
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fx.org%2F100%zz+1", "t", "https://x.org/100%zz+1"},
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fx.org%2F%FF", "t",
       "https://duckduckgo.com/l/?uddg=https%3A%2F%2Fx.org%2F%FF"},
      {"//duckduckgo.com/l/?uddg=&rut=1", "t", std::nullopt},
      {"https://x.org/", "<b></b>", std::nullopt},
      {"https://x.org/?a=1&amp;b=2", "<b>Bold</b> &amp; more", "https://x.org/?a=1&b=2"},
  };
  // A link starting with "//" gains https:. The uddg value is decoded once, so %2520 becomes %20;
  // a malformed %zz and a '+' stay as they are. If decoding gives invalid UTF-8, as with %FF, the
  // redirect link itself is kept. An empty uddg, or a title with no text once its tags are gone,
  // drops the hit.
  for (const auto& c : cases) {
    const auto found = parse_duckduckgo_results(hit_html(c.href, c.title, " <b>snip</b> &quot;x&quot; "));
    if (!c.url) {
      EXPECT_TRUE(found.empty()) << c.href;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.href;
    EXPECT_EQ(found[0].url, *c.url);
    EXPECT_EQ(found[0].snippet, "snip \"x\"");
  }
  EXPECT_EQ(parse_duckduckgo_results(hit_html("https://x/", "<b>Bold</b> &amp; more", ""))[0].title, "Bold & more");
}

TEST(WriteSearchResult, JsonForm) {
  EXPECT_EQ(write_search_results(
                {{"a\"b\\c\n\x01", "https://x/é/", "s\t", std::nullopt}, {"t", "u", "", std::string("https://img/")}}),
            R"([{"title":"a\"b\\c\n\u0001","url":"https://x/é/","snippet":"s\t"},)"
            R"({"title":"t","url":"u","snippet":"","image_url":"https://img/"}])");
  EXPECT_EQ(write_search_results({}), "[]");
}

TEST(FormUrlencode, Bytes) {
  // Only letters, digits and "*-._" pass through. A space becomes '+', so a real '+' has to become
  // %2B to stay distinct.
  EXPECT_EQ(form_urlencode("AZaz09*-._ ~!+"), "AZaz09*-._+%7E%21%2B");
  EXPECT_EQ(search_url("http://h/html/", "a b"), "http://h/html/?q=a+b");
  // An address that already has a query string gets '&' instead of '?'.
  EXPECT_EQ(search_url("http://h/html/?kl=us", "a"), "http://h/html/?kl=us&q=a");
}
