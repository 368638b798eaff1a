#pragma once
// The GPU load shown in the conversation sidebar.
#include <cstdint>
#include <string>

namespace kelvarin {

struct GpuReading {
  std::string label;  //!< "GPU Load", or "System Load" when nvidia-smi gives no single number
  uint32_t load = 0;  //!< percent
};

//! Asks nvidia-smi (with a time-out) for the GPU load; never fails.
GpuReading get_gpu_utilization();

}  // namespace kelvarin
