/*
 * Reads the desktop's state, then takes a screenshot, and packs both answers into one JSON object;
 * if either read fails, its error is returned and no partial snapshot.
 */
#include "engine/tools/vision_analysis.h"

namespace kelvarin {

namespace {

constexpr const char* kLabel = "vision_analysis";

// An answer that is one JSON text stands as that value; anything else as {"raw": answer}.
Json embed_answer(const std::string& answer) {
  // The false argument turns parse exceptions off, so bad JSON yields a discarded value instead of
  // a throw.
  Json value = Json::parse(answer, nullptr, false);
  if (value.is_discarded()) return Json{{"raw", answer}};
  return value;
}

}  // namespace

ToolResult<std::string> run_vision_analysis(const Json& input, const DesktopReader& desktop, std::stop_token stop) {
  const Json normalized = normalize_tool_input(input);
  auto state = desktop.get_state(kLabel, stop);
  if (!state) return tool_fail(std::move(state.error()));
  auto shot = desktop.screenshot(kLabel, stop);
  if (!shot) return tool_fail(std::move(shot.error()));
  Json snapshot = Json::object();
  snapshot["mode"] = "desktop_snapshot";
  // Merely a label: the same desktop reads are made whatever the input names.
  snapshot["source"] = first_string_arg(normalized, {"image", "path", "url", "input"}).value_or("live desktop session");
  snapshot["note"] = kVisionNote;
  snapshot["state"] = embed_answer(*state);
  snapshot["screenshot"] = embed_answer(*shot);
  return to_compact(snapshot);
}

}  // namespace kelvarin
