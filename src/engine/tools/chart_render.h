#pragma once
// Chart rendering: a checked request becomes an ECharts option and then an SVG chart block.
#include <chrono>
#include <string>

#include "engine/tools/chart_engine.h"
#include "engine/tools/chart_request_reading.h"
#include "support/error.h"
#include "support/json.h"

namespace kelvarin {

inline constexpr int kChartWidth = 1200;
inline constexpr int kChartHeight = 600;

enum class ChartKind { Bar, Line, Pie };

//! Checks the request (counts, pie minimum, known type) and picks its kind.
Result<ChartKind> check_chart_request(const ChartRequest& request);
//! The ECharts option of a checked request.
Json build_chart_option(const ChartRequest& request, ChartKind kind);
//! Checks, builds and renders; the answer is "---CHART_SVG---", a line feed and the SVG document.
Result<std::string> render_chart_svg(const ChartRequest& request,
                                     std::chrono::milliseconds time_limit = kChartRenderTimeLimit,
                                     std::stop_token stop = {});

}  // namespace kelvarin
