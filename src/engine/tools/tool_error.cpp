/*
 * Words tool errors for display and reads arguments out of the JSON that a tool call brings. The
 * readers accept several shapes: normalize_tool_input unwraps an "input" envelope, while
 * first_string_arg and primary_text_arg pick out one text value.
 */
#include "engine/tools/tool_error.h"

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin {

std::string tool_error_message(const ToolError& e) {
  switch (e.kind) {
    case ToolError::Kind::MissingExecutable:
      return fmt::format("No executable path could be resolved for tool '{}'.", e.tool);
    case ToolError::Kind::MissingPython:
      return fmt::format("Python runtime unavailable: {}", e.details);
    case ToolError::Kind::InvalidChartRequest:
      return fmt::format("Invalid chart request format: {}", e.details);
    case ToolError::Kind::UnsupportedLanguage:
      return fmt::format("Unsupported tool language: {}", e.details);
    case ToolError::Kind::NativeNotImplemented:
      // The tool's name is in `details` here, since native_not_implemented leaves `tool` empty.
      return fmt::format("Native tool '{}' is not implemented in this build.", e.details);
    case ToolError::Kind::ExecutionFailed:
      return fmt::format("Tool '{}' failed: {}", e.tool, e.details);
    case ToolError::Kind::TimedOut:
      return fmt::format("Tool '{}' timed out after {} ms.", e.tool, e.timeout_ms);
  }
  return {};
}

// An object under "input" replaces the whole input, so keys beside it are dropped. Input that is
// not an object, or has no "input", comes back as it is.
Json normalize_tool_input(const Json& input) {
  if (!input.is_object()) return input;
  auto it = input.find("input");
  if (it == input.end()) return input;
  if (it->is_object()) return *it;
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    // The `false` turns exceptions off, so text that is not JSON gives a discarded value and is
    // wrapped again: "hello" becomes {"input": "hello"}.
    auto parsed = Json::parse(s, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
    return Json{{"input", s}};
  }
  return Json{{"input", to_compact(*it)}};
}

std::optional<std::string> first_string_arg(const Json& input, const std::vector<std::string>& keys) {
  if (!input.is_object()) return std::nullopt;
  for (const auto& key : keys) {
    auto it = input.find(key);
    // A key with a value of another type is passed over like a missing one, and the next key gets
    // its turn.
    if (it == input.end() || !it->is_string()) continue;
    std::string trimmed = text::trim(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::string primary_text_arg(const Json& input) {
  if (input.is_object()) {
    auto it = input.find("input");
    // "input" wins as soon as it is present, even when blank, and its text is not trimmed; a
    // number such as 5 is returned as "5".
    if (it != input.end()) return it->is_string() ? it->get<std::string>() : to_compact(*it);
    for (const char* key : {"query", "url", "app"}) {
      auto k = input.find(key);
      if (k != input.end() && k->is_string()) return k->get<std::string>();
    }
  }
  return to_compact(input);
}

}  // namespace kelvarin
