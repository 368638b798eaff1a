// The program's one logger: progress, warnings and failures as lines on standard error. What the
// command line prints as its product goes through console.h instead.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kelvarin::log {

enum class Level { kDebug, kInfo, kWarn, kError };

//! Receives every line that passes the level, without its trailing newline.
using Sink = std::function<void(Level, std::string_view)>;

//! Lines below this level are dropped; starts from KELVARIN_LOG_LEVEL (debug, info, warn, error), else info.
Level level();
void set_level(Level level);
bool enabled(Level level);

//! Installs `sink` (an empty one restores standard error) and returns the one it replaces.
Sink set_sink(Sink sink);

void write(Level level, std::string_view line);

//! Formats only when `level` passes.
template <typename... Args>
void emit(Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level)) write(level, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::kDebug, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::kInfo, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::kWarn, format, std::forward<Args>(args)...);
}
template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::kError, format, std::forward<Args>(args)...);
}

}  // namespace kelvarin::log
