#pragma once
// The error of a failed tool run, and the readers of a tool call's JSON input.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "support/json.h"

namespace kelvarin {

struct ToolError {
  enum class Kind {
    MissingExecutable,
    MissingPython,
    InvalidChartRequest,
    UnsupportedLanguage,
    NativeNotImplemented,
    ExecutionFailed,
    TimedOut
  };
  Kind kind = Kind::ExecutionFailed;
  std::string tool;     //!< MissingExecutable, ExecutionFailed, TimedOut
  std::string details;  //!< MissingPython, ExecutionFailed; the single text of the other variants
  uint64_t timeout_ms = 0;

  static ToolError missing_executable(std::string tool) { return {Kind::MissingExecutable, std::move(tool), {}, 0}; }
  static ToolError missing_python(std::string details) { return {Kind::MissingPython, {}, std::move(details), 0}; }
  static ToolError invalid_chart_request(std::string text) {
    return {Kind::InvalidChartRequest, {}, std::move(text), 0};
  }
  static ToolError unsupported_language(std::string lang) {
    return {Kind::UnsupportedLanguage, {}, std::move(lang), 0};
  }
  static ToolError native_not_implemented(std::string tool) {
    return {Kind::NativeNotImplemented, {}, std::move(tool), 0};
  }
  static ToolError execution_failed(std::string tool, std::string details) {
    return {Kind::ExecutionFailed, std::move(tool), std::move(details), 0};
  }
  static ToolError timed_out(std::string tool, uint64_t ms) { return {Kind::TimedOut, std::move(tool), {}, ms}; }
};

//! The display form, e.g. "Tool 'x' failed: details".
std::string tool_error_message(const ToolError& e);

template <typename T>
using ToolResult = tl::expected<T, ToolError>;

inline tl::unexpected<ToolError> tool_fail(ToolError e) { return tl::unexpected<ToolError>(std::move(e)); }

//! Unwraps the forms in which models wrap a tool's arguments.
Json normalize_tool_input(const Json& input);
//! The first of `keys` whose value is a non-blank string, trimmed.
std::optional<std::string> first_string_arg(const Json& input, const std::vector<std::string>& keys);
//! The main text argument: "input", else "query", "url" or "app", else the whole input as JSON.
std::string primary_text_arg(const Json& input);

}  // namespace kelvarin
