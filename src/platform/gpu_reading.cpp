#include "platform/gpu_reading.h"

#include <chrono>
#include <cstdint>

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
  // One unsigned number, a plus sign allowed.
  const auto value = out.starts_with('-') ? std::nullopt : text::parse_i64(out);
  if (!value || *value > UINT32_MAX) return fallback;
  return {"GPU Load", static_cast<uint32_t>(*value)};
}

}  // namespace kelvarin
