/*
 * Builds an ordered list of interpreter commands, then runs each one's version probe in turn until
 * one succeeds.
 */
#include "engine/utils/python.h"

#include <chrono>
#include <cstdlib>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

namespace {
// A probe that hangs must not hold a tool run for ever.
constexpr std::chrono::seconds kProbeTimeout{20};
}  // namespace

std::vector<std::vector<std::string>> python_candidates() {
  std::vector<std::vector<std::string>> out;
  if (const char* v = std::getenv("KELVARIN_PYTHON")) {
    std::string program = text::trim(v);
    // The value becomes one argv element, so "py -3" would name a single program, not a program
    // and a flag. A blank value or one that isn't valid UTF-8 is dropped silently.
    if (!program.empty() && text::sanitize_utf8(program) == program) out.push_back({program});
  }
  out.push_back({"python"});
  out.push_back({"py", "-3"});
  out.push_back({"py"});
  out.push_back({"python3"});
  return out;
}

std::optional<std::vector<std::string>> find_python() {
  for (auto& candidate : python_candidates()) {
    ProcessOptions options;
    options.argv = candidate;
    // Added to the copy, so {"py", "-3"} is probed with three elements but returned with two.
    options.argv.push_back("--version");
    options.timeout = kProbeTimeout;
    auto result = run_process(options);
    if (result && result->success()) return candidate;
  }
  return std::nullopt;
}

}  // namespace kelvarin
