#pragma once
// Preparation shared by the master-plan and micro-step readers: unescape quotes, fold line feeds,
// cut from the first '[' to the last ']'.
#include <string>
#include <string_view>

namespace kelvarin {

std::string prepare_plan_text(std::string_view text);

}  // namespace kelvarin
