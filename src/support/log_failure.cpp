/*
 * Writes an error as a single warning line, with its kind put into words.
 */
#include "support/log_failure.h"

#include "support/log.h"

namespace kelvarin::log {

namespace {

std::string_view kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNotFound:
      return "not found";
    case ErrorKind::kInvalidInput:
      return "invalid input";
    case ErrorKind::kConflict:
      return "conflict";
    case ErrorKind::kFailure:
      // Shares the text below the switch with a value outside the listed kinds.
      break;
  }
  return "failure";
}

}  // namespace

void failure(std::string_view what, const Error& error) {
  warn("{} ({}): {}", what, kind_text(error.kind()), error.to_string());
}

}  // namespace kelvarin::log
