// Collects the log lines, or what the console writer prints, while it lives.
#pragma once

#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>

#include "support/log.h"

namespace kelvarin::testing {

class LogCapture {
 public:
  explicit LogCapture(log::Level level = log::Level::kInfo);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  //! Every line so far, each ended by a newline.
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
  log::Sink previous_;
  log::Level previous_level_;
};

//! Takes what the console writer prints (standard output) in place of the terminal.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string text() const { return printed_.str(); }

 private:
  std::ostringstream printed_;
  std::streambuf* previous_;
};

}  // namespace kelvarin::testing
