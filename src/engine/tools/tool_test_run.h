#pragma once
// One test run of a tool's draft code: the Python code goes into a private temporary file and
// runs under a time limit with the test input as its arguments; other languages only get a notice.
#include <chrono>
#include <optional>
#include <string>

#include "support/error.h"

namespace kelvarin {

//! The default limit of a test run, and the variable that replaces it.
inline constexpr std::chrono::milliseconds kDefaultToolTestTimeout{15000};
inline constexpr const char* kToolTestTimeoutVariable = "KELVARIN_TOOL_TEST_TIMEOUT_MS";

//! What the run printed: standard output, then "--- Error Output ---" and standard error, or
//! "Executed with no output."; the exit status is not judged. Fails when the file cannot be
//! written, no interpreter works, the child cannot start, or the limit passes.
Result<std::string> run_tool_test(const std::string& language, const std::string& code,
                                  const std::optional<std::string>& input);

//! KELVARIN_TOOL_TEST_TIMEOUT_MS read as "[+]digits" (unsigned 64-bit), else 15000 ms.
uint64_t tool_test_timeout_ms();

}  // namespace kelvarin
