#pragma once
// One test run of a tool's draft code: the Python code runs in a private folder of its own (its
// working directory, removed afterwards) with a minimal environment, no standard input, capped
// output and a time limit, the test input as its arguments; other languages only get a notice.
// Where bubblewrap can make a sandbox the run is sealed (see platform/tool_sandbox.h for what that
// covers); elsewhere it runs as the user, and its output opens with a line that says so.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/error.h"

namespace kelvarin {

//! The default limit of a test run, and the variable that replaces it.
inline constexpr std::chrono::milliseconds kDefaultToolTestTimeout{15000};
inline constexpr const char* kToolTestTimeoutVariable = "KELVARIN_TOOL_TEST_TIMEOUT_MS";
//! Bytes kept of each output stream; the rest is dropped and the text says so.
inline constexpr size_t kToolTestOutputCap = 1024 * 1024;
//! The address space of each process of a run: a draft that allocates more gets MemoryError.
inline constexpr uint64_t kToolTestMemoryCap = 2ull << 30;
//! Processes (threads included) a run may add to those its user already runs.
inline constexpr uint64_t kToolTestProcessCap = 64;

//! What the run printed: standard output, then "--- Error Output ---" and standard error, or
//! "Executed with no output."; the exit status is not judged. Fails when the file cannot be
//! written, no interpreter works, the child cannot start, or the limit passes.
Result<std::string> run_tool_test(const std::string& language, const std::string& code,
                                  const std::optional<std::string>& input);

//! The line that opens the output of a run that could not be sealed, and why.
std::string unsealed_note(const std::string& why);

//! KELVARIN_TOOL_TEST_TIMEOUT_MS read as "[+]digits" (unsigned 64-bit), else 15000 ms.
uint64_t tool_test_timeout_ms();

}  // namespace kelvarin
