#pragma once
// vision_analysis: a snapshot of the live desktop (state and a fresh screenshot) as one JSON text.
#include <stop_token>
#include <string>

#include "engine/tools/desktop_reader.h"
#include "engine/tools/tool_error.h"
#include "support/json.h"

namespace kelvarin {

inline constexpr std::string_view kVisionNote =
    "Native vision analysis reports desktop state, visible windows, and a screenshot artifact. OCR and full UI "
    "semantic understanding are still limited.";

//! {"mode":"desktop_snapshot","source",...,"note",...,"state",...,"screenshot",...} as compact JSON.
//! A stop request (the caller abandoning the call) ends the read in flight.
ToolResult<std::string> run_vision_analysis(const Json& input, const DesktopReader& desktop = live_desktop_reader(),
                                            std::stop_token stop = {});

}  // namespace kelvarin
