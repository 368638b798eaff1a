/*
 * Runs nvidia-smi and turns its output into one number, with every failure on the way ending in
 * the same zero reading.
 */
#include "platform/gpu_reading.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

namespace {
constexpr std::chrono::seconds kGpuTimeout{5};
}  // namespace

GpuReading get_gpu_utilization() {
  const GpuReading fallback{"System Load", 0};
  ProcessOptions options;
  options.argv = {"nvidia-smi", "--query-gpu=utilization.gpu", "--format=csv,noheader,nounits"};
  options.timeout = kGpuTimeout;
  auto result = run_process(options);
  if (!result || !result->success()) return fallback;
  std::string out = text::trim(text::sanitize_utf8(result->stdout_text));
  std::string_view digits = out;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  uint64_t value = 0;
  for (char c : digits) {
    // With two GPUs the trimmed output is like "35\n60"; the newline inside it is no digit, so the
    // fallback is returned.
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so value never exceeds UINT32_MAX before the next multiplication
    // and cannot overflow 64 bits.
    if (value > UINT32_MAX) return fallback;
  }
  return {"GPU Load", static_cast<uint32_t>(value)};
}

}  // namespace kelvarin
