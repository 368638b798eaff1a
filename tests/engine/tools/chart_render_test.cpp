// Chart rendering: request checks, the ECharts option of each kind, and the SVG the engine draws.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/tools/chart_engine.h"
#include "engine/tools/chart_render.h"
#include "support/text.h"

using namespace kelvarin;

namespace {

// Shorthand for a request, with members in the order type, title, labels, data. It checks nothing,
// so tests can build requests that must be refused, such as three labels with two values.
ChartRequest req(std::string type, std::string title, std::vector<std::string> labels, std::vector<double> data) {
  return ChartRequest{std::move(type), std::move(title), std::move(labels), std::move(data)};
}

// Takes a request through the check and then the option builder, and returns compact JSON, so
// tests can compare key order and number format as text. The request must be one the check
// accepts, because the kind is read from the result either way.
std::string option_of(const ChartRequest& r) {
  auto kind = check_chart_request(r);
  EXPECT_TRUE(kind) << kind.error().to_string();
  return to_compact(build_chart_option(r, *kind));
}

}  // namespace

TEST(ChartRequestChecks, RefusalsInTableOrder) {
  // The order of the checks is visible here. An unknown type with unequal counts reports the
  // counts, so these are compared first. An empty pie has equal counts, 0 and 0, and so reaches
  // the rule of two points.
  const std::pair<ChartRequest, const char*> cases[] = {
      {req("bar", "t", {"a", "b", "c"}, {1, 2}), "Labels count (3) does not match data count (2)"},
      {req("donut", "t", {"a", "b", "c"}, {1, 2}), "Labels count (3) does not match data count (2)"},
      {req("Pie", "t", {"a"}, {1}), "Pie chart requires at least 2 data points"},
      {req("PIE", "t", {}, {}), "Pie chart requires at least 2 data points"},
      {req("Donut", "t", {"a"}, {1}), "Unsupported chart type: Donut"},
  };
  for (const auto& [r, text] : cases) {
    auto kind = check_chart_request(r);
    ASSERT_FALSE(kind) << r.chart_type;
    EXPECT_EQ(kind.error().to_string(), text);
  }
  // Bars and lines accept empty labels and data, unlike pies, and the type is matched without
  // regard to case.
  for (const char* type : {"BAR", "Bar", "bar"}) EXPECT_EQ(check_chart_request(req(type, "", {}, {})), ChartKind::Bar);
  EXPECT_EQ(check_chart_request(req("Line", "", {}, {})), ChartKind::Line);
  EXPECT_EQ(check_chart_request(req("pie", "", {"a", "b"}, {1, 2})), ChartKind::Pie);
}

TEST(ChartOption, BarAsDesigned) {
  // The whole option is compared as text, so a reordered key fails the test as well as a changed
  // value. Data stays floating point, which is why 1 is written as 1.0.
  EXPECT_EQ(
      option_of(req("BAR", "Sales", {"a", "b"}, {1, 2.5})),
      R"({"backgroundColor":"#ffffff","title":[{"text":"Sales","left":"center","top":"10"}],)"
      R"("tooltip":{"trigger":"axis"},"grid":[{"left":"10%","right":"5%","top":"15%","bottom":"20%"}],)"
      R"("xAxis":[{"type":"category","data":["a","b"],"axisLabel":{"fontSize":12,"rotate":0,"interval":0}}],)"
      R"("yAxis":[{"type":"value","min":0,"axisLabel":{"show":true,"fontSize":12}}],)"
      R"("series":[{"type":"bar","name":"Value","data":[1.0,2.5],"itemStyle":{"color":"#3b82f6","borderRadius":4},)"
      R"("label":{"show":true}}]})");
}

TEST(ChartOption, LineAsDesigned) {
  // Unlike the bar chart, the line chart also fixes an upper bound: 49 for a largest value of 37.
  EXPECT_EQ(
      option_of(req("line", "", {"x", "y", "z"}, {10, 20, 37})),
      R"({"backgroundColor":"#ffffff","title":[{"text":"","left":"center","top":"10"}],)"
      R"("tooltip":{"trigger":"axis"},"grid":[{"left":"12%","right":"8%","top":"20%","bottom":"15%"}],)"
      R"("xAxis":[{"type":"category","data":["x","y","z"],"boundaryGap":false,"axisLabel":{"show":true,"interval":0}}],)"
      R"("yAxis":[{"type":"value","min":0,"max":49}],)"
      R"("series":[{"type":"line","name":"Value","data":[10.0,20.0,37.0],"smooth":false,"symbolSize":10,)"
      R"("itemStyle":{"color":"#3b82f6"},"lineStyle":{"width":3,"color":"#3b82f6"},"areaStyle":{"opacity":0.15},)"
      R"("label":{"show":true}}]})");
}

TEST(ChartOption, PieAsDesigned) {
  // The tooltip is triggered per item, and there are no axes or grid. The formatter {c} shows a
  // slice's value, so the names are left to the legend.
  EXPECT_EQ(option_of(req("pie", "Share", {"a", "b"}, {1, 3})),
            R"({"backgroundColor":"#ffffff","title":[{"text":"Share","left":"center","top":"16"}],)"
            R"("tooltip":{"trigger":"item"},"legend":{"left":"center","bottom":"0"},)"
            R"("series":[{"type":"pie","name":"Value","radius":["35%","65%"],"center":["50%","50%"],)"
            R"("data":[{"name":"a","value":1.0},{"name":"b","value":3.0}],"label":{"show":true,"formatter":"{c}"},)"
            R"("itemStyle":{"borderRadius":6}}]})");
}

TEST(ChartOption, ValueAxisBounds) {
  struct Case {
    const char* type;
    std::vector<double> data;
    const char* y_axis;
  };
  // The expected bounds fit the extreme value times 1.3, rounded away from zero: 37 gives 48.1 and
  // so 49, -5 gives -6.5 and so -7, 5 gives 6.5 and so 7. Zero always stays in range. An empty
  // line has no largest value, and its maximum is written as null. For bars only the minimum is
  // checked.
  const Case cases[] = {
      {"line", {10, 20, 37}, R"("min":0,"max":49)"},
      {"line", {0}, R"("min":0,"max":0)"},
      {"line", {}, R"("min":0,"max":null)"},
      // Below zero the axis reaches past the lowest point, and its minimum stays below its maximum.
      {"line", {-5}, R"("min":-7,"max":0)"},
      {"line", {-10, -2}, R"("min":-13,"max":0)"},
      {"line", {-10, 5}, R"("min":-13,"max":7)"},
      {"bar", {-10, 5}, R"("min":-13,)"},
      {"bar", {3, 5}, R"("min":0,)"},
  };
  for (const auto& c : cases) {
    // One label for each value, since unequal counts would be refused before any axis is built.
    std::vector<std::string> labels(c.data.size(), "l");
    const std::string option = option_of(req(c.type, "t", labels, c.data));
    EXPECT_TRUE(text::contains(option, c.y_axis)) << c.type << " " << option;
  }
}

TEST(ChartRender, AnswersAnSvgChartBlock) {
  // The title holds characters with a meaning in XML, which must reach the SVG escaped.
  auto answer = render_chart_svg(req("bar", "Quarterly & <Sales>", {"Q1", "Q2"}, {4, 7}));
  ASSERT_TRUE(answer) << answer.error().to_string();
  // Asserted rather than expected, because the cut below relies on this prefix being there.
  ASSERT_TRUE(text::starts_with(*answer, "---CHART_SVG---\n<svg"));
  EXPECT_TRUE(text::ends_with(text::trim(*answer), "</svg>"));
  // 16 is the length of the marker line with its line break, so the SVG text begins here.
  const std::string svg = answer->substr(16);
  EXPECT_TRUE(text::contains(svg, R"(width="1200" height="600")"));
  EXPECT_TRUE(text::contains(svg, R"(fill="#ffffff")"));  // the background
  EXPECT_TRUE(text::contains(svg, R"(fill="#3b82f6")"));  // the bars
  EXPECT_TRUE(text::contains(svg, "Quarterly &amp; &lt;Sales&gt;"));
  EXPECT_TRUE(text::contains(svg, ">Q1</text>"));
  EXPECT_TRUE(text::contains(svg, ">Q2</text>"));
  EXPECT_TRUE(text::contains(svg, ">7</text>"));  // bar labels are shown
}

TEST(ChartRender, EveryKindDraws) {
  // A negative value and charts with neither title nor data must draw too, not just the usual
  // ones.
  const ChartRequest cases[] = {
      req("Line", "Trend", {"mon", "tue", "wed"}, {3, -1, 4}),
      req("PIE", "Split", {"alpha", "beta"}, {30, 70}),
      req("line", "", {}, {}),
      req("bar", "", {}, {}),
  };
  for (const auto& r : cases) {
    auto answer = render_chart_svg(r);
    ASSERT_TRUE(answer) << r.chart_type << ": " << answer.error().to_string();
    EXPECT_TRUE(text::starts_with(*answer, "---CHART_SVG---\n<svg")) << r.chart_type;
    // Matching from the closing bracket of the start tag to the end tag requires the label to be a
    // whole text element. For the pie these are the legend entries.
    for (const auto& label : r.labels) EXPECT_TRUE(text::contains(*answer, ">" + label + "</text>")) << label;
    if (!r.title.empty()) {
      EXPECT_TRUE(text::contains(*answer, ">" + r.title + "</text>"));
    }
  }
  auto pie = render_chart_svg(req("pie", "Split", {"alpha", "beta"}, {30, 70}));
  ASSERT_TRUE(pie);
  EXPECT_TRUE(text::contains(*pie, ">30</text>"));  // slices are labelled with their values
  EXPECT_TRUE(text::contains(*pie, ">70</text>"));
}

TEST(ChartRender, RefusalsComeBeforeRendering) {
  auto answer = render_chart_svg(req("scatter", "t", {"a"}, {1}));
  ASSERT_FALSE(answer);
  // The message has no "render error" prefix, which sets a refused request apart from a failure
  // while drawing, as in the watchdog test.
  EXPECT_EQ(answer.error().to_string(), "Unsupported chart type: scatter");
}

// 300000 bars cannot be drawn within 30 ms, so the time limit must break into a running script.
// The small chart afterwards shows that the interruption left the engine usable.
TEST(ChartEngine, WatchdogEndsALongRenderAndTheEngineRecovers) {
  std::vector<std::string> labels;
  std::vector<double> data;
  for (int i = 0; i < 300000; ++i) {
    labels.push_back("l" + std::to_string(i));
    // Keeps the values between 0 and 96, so they vary without growing with the index.
    data.push_back(i % 97);
  }
  auto slow = render_chart_svg(req("bar", "big", labels, data), std::chrono::milliseconds(30));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().to_string(), "Bar render error: chart rendering took longer than 30 ms");
  auto next = render_chart_svg(req("bar", "after", {"a"}, {1}));
  ASSERT_TRUE(next) << next.error().to_string();
  EXPECT_TRUE(text::contains(*next, ">after</text>"));
}

TEST(ChartEngine, StopRequestEndsARender) {
  std::vector<std::string> labels(300000, "l");
  std::vector<double> data(300000, 1);
  std::stop_source stop;
  // Stopped before the call starts, so the result does not depend on how fast the machine draws.
  stop.request_stop();
  auto stopped = render_chart_svg(req("line", "big", labels, data), kChartRenderTimeLimit, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(), "Line render error: chart rendering was cancelled");
  // This call is given no token, so the earlier stop request must not reach it.
  EXPECT_TRUE(render_chart_svg(req("pie", "after", {"a", "b"}, {1, 2})));
}

TEST(ChartEngine, ScriptErrorsComeBackAsText) {
  // A line series without axes makes the library throw.
  auto svg = render_echarts_svg(Json::parse(R"({"series":[{"type":"line","data":[1]}]})"), 100, 100);
  ASSERT_FALSE(svg);
  // Only the kind of error is checked, as the rest of the message is the library's own wording.
  EXPECT_TRUE(text::starts_with(svg.error().to_string(), "TypeError: ")) << svg.error().to_string();
  // The error must not stay pending in the engine: a valid option drawn next on the same thread
  // succeeds.
  EXPECT_TRUE(render_echarts_svg(Json::parse(R"({"title":{"text":"ok"}})"), 100, 100));
}

// Each of the four threads draws its own title three times and counts an answer only if that title
// is in it, so a chart handed to the wrong thread would be noticed. All twelve must match.
TEST(ChartEngine, RendersFromSeveralThreads) {
  std::vector<std::thread> threads;
  // Shared by the threads, so it has to be atomic. The comparison waits until all of them have
  // been joined.
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        // The product with 1.0 makes the value a double, because a plain int variable in this
        // braced list would be a narrowing conversion and not compile.
        auto r = render_chart_svg(req("bar", "t" + std::to_string(t), {"a", "b"}, {1.0 * t, 2}));
        if (r && text::contains(*r, ">t" + std::to_string(t) + "</text>")) ++ok;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 12);
}
