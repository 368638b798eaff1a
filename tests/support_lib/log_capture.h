// Collects the log lines written while it lives, in place of standard error.
#pragma once

#include <mutex>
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

}  // namespace kelvarin::testing
