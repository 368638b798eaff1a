/*
 * Swaps in its own log sink and level, or std::cout's buffer, and restores the old ones on
 * destruction, so nested captures must end in reverse order.
 */
#include "support_lib/log_capture.h"

#include <iostream>

namespace kelvarin::testing {

LogCapture::LogCapture(log::Level level) : previous_level_(log::level()) {
  log::set_level(level);
  previous_ = log::set_sink([this](log::Level, std::string_view line) {
    // Sink calls and text() share text_, so both lock.
    std::lock_guard lock(mutex_);
    text_.append(line);
    text_ += '\n';
  });
}

LogCapture::~LogCapture() {
  log::set_sink(std::move(previous_));
  log::set_level(previous_level_);
}

std::string LogCapture::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

ConsoleCapture::ConsoleCapture() : previous_(std::cout.rdbuf(printed_.rdbuf())) {}

ConsoleCapture::~ConsoleCapture() { std::cout.rdbuf(previous_); }

}  // namespace kelvarin::testing
