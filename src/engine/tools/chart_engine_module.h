#pragma once
// The one entry point of the chart engine module (kelvarin-charts.so). Only the program's own
// loader calls it, so it may take C++ types: the module is built by the same compiler.
#include <stop_token>
#include <string>

#include "support/module_loader.h"

namespace kelvarin {

inline constexpr const char* kChartModule = "kelvarin-charts.so";
inline constexpr const char* kChartRenderSymbol = "kelvarin_chart_render";
//! Renders into *out and answers true, or puts the error text into *out and answers false.
using ChartRenderFunction = bool (*)(const std::string* option_text, int width, int height, long long time_limit_ms,
                                     std::stop_token* stop, std::string* out);

}  // namespace kelvarin
