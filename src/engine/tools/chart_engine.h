#pragma once
// The program's one JavaScript engine: V8 running the embedded echarts bundle in server-side SVG
// mode. One engine is kept for the whole process and reused by every chart; callers on several
// threads take turns. A watchdog ends a render that runs past its time limit.
#include <chrono>
#include <stop_token>
#include <string>

#include "support/error.h"
#include "support/json.h"

namespace kelvarin {

//! How long one render may run unless the caller gives a shorter limit.
inline constexpr std::chrono::milliseconds kChartRenderTimeLimit{20000};

//! Renders an ECharts option to an SVG document of `width` by `height` pixels. Fails with the
//! script's error text, "chart rendering took longer than N ms" when the watchdog ended it, or
//! "chart rendering was cancelled" on a stop request.
Result<std::string> render_echarts_svg(const Json& option, int width, int height,
                                       std::chrono::milliseconds time_limit = kChartRenderTimeLimit,
                                       std::stop_token stop = {});

}  // namespace kelvarin
