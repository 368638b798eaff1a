/*
 * Renders a chart by looking up the render function in the chart module and passing it the option
 * as compact JSON. One string brings back either the SVG or the error text.
 */
#include "engine/tools/chart_engine.h"

#include "engine/tools/chart_engine_module.h"

namespace kelvarin {

Result<std::string> render_echarts_svg(const Json& option, int width, int height, std::chrono::milliseconds time_limit,
                                       std::stop_token stop) {
  auto render = module_symbol(kChartModule, kChartRenderSymbol);
  if (!render) return fail(render.error());
  const std::string option_text = to_compact(option);
  std::string out;
  if (!reinterpret_cast<ChartRenderFunction>(*render)(&option_text, width, height, time_limit.count(), &stop, &out))
    return fail(std::move(out));
  return out;
}

}  // namespace kelvarin
