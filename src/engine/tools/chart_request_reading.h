#pragma once
// Chart requests: the arguments of the charting tool, read from the forms models send them in.
#include <string>
#include <vector>

#include "engine/tools/tool_error.h"
#include "records/chart_request.h"
#include "support/error.h"
#include "support/json.h"

namespace kelvarin {

//! The hint appended to every reading error, so the model sees the expected form.
inline constexpr std::string_view kChartRequestHint =
    ". Provide {\"chart_type\":\"bar|line|pie\",\"title\":\"...\",\"labels\":[...],\"data\":[...]}";

//! Object through the map reader, four-element array in field order, anything else a type error.
Result<ChartRequest> chart_request_from_value(const Json& value);
//! Passes a success through; on failure reads the text once more as plain JSON and converts it,
//! so a syntax error keeps its line and column and a shape error names the field.
Result<ChartRequest> parse_chart_request(Result<ChartRequest> outcome, std::string_view text);
//! A failure becomes InvalidChartRequest with the reading error and the hint.
ToolResult<ChartRequest> chart_request_error(Result<ChartRequest> outcome);

//! The charting tool's input text: the "input" member (its text, or its JSON), else the whole
//! input as JSON; trimmed.
std::string charting_input_text(const Json& input);

}  // namespace kelvarin
