// HTML charts as documents of their own: which charts of a reply the chart route counts (the same
// cases the page's test reads), and the nonce written onto inline scripts only. The route itself
// is tried on the real server in file_routes_test.cpp.
#include <gtest/gtest.h>

#include <fstream>

#include "server/chart_frames.h"
#include "server/script_nonce.h"
#include "support/json.h"

namespace kelvarin::server {
namespace {

namespace fs = std::filesystem;

TEST(ReplyCharts, CountsTheChartsThePageFrames) {
  std::ifstream in(fs::path(KELVARIN_SOURCE_DIR) / "tests" / "server" / "reply_charts_cases.json");
  const Json cases = Json::parse(in);
  ASSERT_GT(cases.size(), 0u);
  for (const Json& c : cases) {
    Json got = Json::array();
    for (const ChartSource& chart : reply_charts(c["content"].get<std::string>()))
      got.push_back({{"file", chart.file}, {"content", chart.content}});
    EXPECT_EQ(got, c["charts"]) << c["name"];
  }
}

TEST(ScriptNonce, MarksInlineScriptsOnly) {
  struct Case {
    const char* what;
    std::string html, marked;
  };
  const Case cases[] = {
      {"inline script", "<p>a</p><script>go()</script>", "<p>a</p><script nonce=\"N\">go()</script>"},
      {"any case, with attributes", "<SCRIPT type='module'>x</SCRIPT>", "<SCRIPT nonce=\"N\" type='module'>x</SCRIPT>"},
      {"a nonce of its own comes second", "<script nonce=\"old\">x</script>",
       "<script nonce=\"N\" nonce=\"old\">x</script>"},
      {"a script from elsewhere", "<script src=\"https://cdn.example/x.js\"></script>",
       "<script src=\"https://cdn.example/x.js\"></script>"},
      {"src unquoted, after a quoted '>'", "<script data-x=\"a>b\" SRC=x.js></script>",
       "<script data-x=\"a>b\" SRC=x.js></script>"},
      {"inside a script's text", "<script>var s = '<script>';</script>",
       "<script nonce=\"N\">var s = '<script>';</script>"},
      {"inside a comment", "<!-- <script>no()</script> --><script>yes()</script>",
       "<!-- <script>no()</script> --><script nonce=\"N\">yes()</script>"},
      {"not a script tag", "<scripts><noscript>x</noscript><style>p{}</style>",
       "<scripts><noscript>x</noscript><style>p{}</style>"},
      {"an open tag never closed", "<p>a</p><script", "<p>a</p><script"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_script_nonce(c.html, "N"), c.marked) << c.what;
  EXPECT_NE(draw_script_nonce(), draw_script_nonce());
}

}  // namespace
}  // namespace kelvarin::server
