/*
 * Turns a chart request into an SVG reply block in one pass: the check yields a kind, the kind
 * selects the layout of the ECharts option, the engine renders that option, and the SVG text is
 * wrapped with its marker. The option builder does no checking of its own and relies on labels and
 * data having equal counts, so the check has to run first. The helpers derive the ends of the
 * value axis from the data. A failure at any step ends the pass and comes back as an error, not as
 * a partial chart.
 */
#include "engine/tools/chart_render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/tools/reply_blocks.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Bar and line series share this colour; the pie sets none, so its slices take the ECharts
// palette.
constexpr const char* kSeriesColor = "#3b82f6";

// Axis ends come in as whole doubles and leave as JSON integers, so 13.0 is written as 13. NaN and
// infinity have no JSON number and become null, which leaves that end of the axis to ECharts. The
// bound of 9.0e15 lies below 2^53, where a double still holds every whole number exactly and the
// cast to int64_t cannot overflow; larger values stay doubles.
Json whole_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  if (std::abs(v) < 9.0e15) return static_cast<int64_t>(v);
  return v;
}

// Starts from minus infinity, so an empty list answers minus infinity and the caller has to test
// for a finite result. A NaN never replaces the running maximum, because comparisons with it are
// false.
double largest(const std::vector<double>& data) {
  double m = -std::numeric_limits<double>::infinity();
  for (double v : data) m = std::max(m, v);
  return m;
}

// The mirror of largest: an empty list answers plus infinity, which axis_min treats as having no
// negative data.
double smallest(const std::vector<double>& data) {
  double m = std::numeric_limits<double>::infinity();
  for (double v : data) m = std::min(m, v);
  return m;
}

// The value axis starts at 0, unless data lie below it: then it reaches 30 % past the lowest
// value, so negative points are drawn instead of being cut off.
Json axis_min(const std::vector<double>& data) {
  // With a lowest value of -5 the product is -6.5 and floor gives -7; rounding down keeps the axis
  // end below the point. With a lowest value of 3 the axis starts at 0.
  const double low = smallest(data);
  if (std::isfinite(low) && low < 0) return whole_or_null(std::floor(low * 1.3));
  return 0;
}

// Holds the parts all kinds share. A pie has no axes, so its tooltip is triggered by the single
// slice instead of by an axis position.
Json base_option(const ChartRequest& r, ChartKind kind) {
  Json option = Json::object();
  option["backgroundColor"] = "#ffffff";
  option["title"] =
      Json::array({{{"text", r.title}, {"left", "center"}, {"top", kind == ChartKind::Pie ? "16" : "10"}}});
  option["tooltip"] = {{"trigger", kind == ChartKind::Pie ? "item" : "axis"}};
  return option;
}

}  // namespace

// The kind is compared in lower case, so "Bar" passes as "bar", while the error for an unknown
// type quotes the text as it was sent. The count check comes first: three labels with two values
// fail with both counts, whatever the type. Bar and line have no minimum, so two empty lists pass
// for them.
Result<ChartKind> check_chart_request(const ChartRequest& r) {
  if (r.labels.size() != r.data.size())
    return fail(fmt::format("Labels count ({}) does not match data count ({})", r.labels.size(), r.data.size()));
  const std::string kind = text::to_lower(r.chart_type);
  if (kind == "pie" && r.data.size() < 2) return fail("Pie chart requires at least 2 data points");
  if (kind == "bar") return ChartKind::Bar;
  if (kind == "line") return ChartKind::Line;
  if (kind == "pie") return ChartKind::Pie;
  return fail("Unsupported chart type: " + r.chart_type);
}

Json build_chart_option(const ChartRequest& r, ChartKind kind) {
  Json option = base_option(r, kind);
  const Json labels = r.labels;
  const Json data = r.data;
  switch (kind) {
    case ChartKind::Bar:
      option["grid"] = Json::array({{{"left", "10%"}, {"right", "5%"}, {"top", "15%"}, {"bottom", "20%"}}});
      // An interval of 0 makes ECharts print every category label instead of skipping some when
      // space is short.
      option["xAxis"] = Json::array({{{"type", "category"},
                                      {"data", labels},
                                      {"axisLabel", {{"fontSize", 12}, {"rotate", 0}, {"interval", 0}}}}});
      option["yAxis"] = Json::array(
          {{{"type", "value"}, {"min", axis_min(r.data)}, {"axisLabel", {{"show", true}, {"fontSize", 12}}}}});
      option["series"] = Json::array({{{"type", "bar"},
                                       {"name", "Value"},
                                       {"data", data},
                                       {"itemStyle", {{"color", kSeriesColor}, {"borderRadius", 4}}},
                                       {"label", {{"show", true}}}}});
      break;
    case ChartKind::Line: {
      // The top of the axis leaves 30 % headroom over the largest value; with every value below
      // zero the axis ends at zero so that its minimum stays below its maximum.
      const double high = largest(r.data);
      // A largest value of 7 gives 9.1 and so a maximum of 10. When the largest is -5 the maximum
      // is 0, since -5 * 1.3 would put it below the data. Empty data give minus infinity, which
      // becomes null.
      const Json max = std::isfinite(high) && high < 0 ? Json(0) : whole_or_null(std::ceil(high * 1.3));
      option["grid"] = Json::array({{{"left", "12%"}, {"right", "8%"}, {"top", "20%"}, {"bottom", "15%"}}});
      // Without the boundary gap the line starts and ends at the edges of the plot area instead of
      // half a category inside.
      option["xAxis"] = Json::array({{{"type", "category"},
                                      {"data", labels},
                                      {"boundaryGap", false},
                                      {"axisLabel", {{"show", true}, {"interval", 0}}}}});
      option["yAxis"] = Json::array({{{"type", "value"}, {"min", axis_min(r.data)}, {"max", max}}});
      option["series"] = Json::array({{{"type", "line"},
                                       {"name", "Value"},
                                       {"data", data},
                                       {"smooth", false},
                                       {"symbolSize", 10},
                                       {"itemStyle", {{"color", kSeriesColor}}},
                                       {"lineStyle", {{"width", 3}, {"color", kSeriesColor}}},
                                       {"areaStyle", {{"opacity", 0.15}}},
                                       {"label", {{"show", true}}}}});
      break;
    }
    case ChartKind::Pie: {
      Json items = Json::array();
      // Indexes data by the label count, so this loop stays in range only for a request whose
      // counts have been found equal.
      for (size_t i = 0; i < r.labels.size(); ++i) items.push_back({{"name", r.labels[i]}, {"value", r.data[i]}});
      option["legend"] = {{"left", "center"}, {"bottom", "0"}};
      option["series"] = Json::array({{{"type", "pie"},
                                       {"name", "Value"},
                                       {"radius", {"35%", "65%"}},
                                       {"center", {"50%", "50%"}},
                                       {"data", items},
                                       {"label", {{"show", true}, {"formatter", "{c}"}}},
                                       {"itemStyle", {{"borderRadius", 6}}}}});
      break;
    }
  }
  return option;
}

Result<std::string> render_chart_svg(const ChartRequest& request, std::chrono::milliseconds time_limit,
                                     std::stop_token stop) {
  auto kind = check_chart_request(request);
  if (!kind) return tl::unexpected(kind.error());
  const Json option = build_chart_option(request, *kind);
  // The token is moved because this is its last use; the time limit covers this call and not the
  // check or the building of the option.
  auto svg = render_echarts_svg(option, kChartWidth, kChartHeight, time_limit, std::move(stop));
  if (!svg) {
    const char* context = *kind == ChartKind::Bar    ? "Bar render error"
                          : *kind == ChartKind::Line ? "Line render error"
                                                     : "Pie render error";
    // The context names the chart kind, so a failed render can be told apart from a refused
    // request, whose error passes through unchanged.
    return fail(svg.error().with_context(context));
  }
  return write_reply_block(ReplyBlockMarker::ChartSvg, *svg);
}

}  // namespace kelvarin
