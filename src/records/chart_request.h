#pragma once
// The arguments of the charting tool. Only ever read, from a whole text or from an object that
// was already parsed; checking the chart type and the counts is the renderer's business.
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/json_fwd.h"

namespace kelvarin {

struct ChartRequest {
  std::string chart_type;
  std::string title;
  std::vector<std::string> labels;
  std::vector<double> data;

  bool operator==(const ChartRequest&) const = default;
};

//! Reads one record from a whole text (only whitespace around it); errors carry line and column.
Result<ChartRequest> read_chart_request(std::string_view text);
//! Reads the record from a parsed JSON object, in the object's own key order; errors carry no
//! position. Any other value is an invalid type expecting "struct ChartRequest".
Result<ChartRequest> visit_chart_request_map(const Json& object);

}  // namespace kelvarin
