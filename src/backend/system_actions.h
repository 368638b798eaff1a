#pragma once
// Two small operations that reach outside the database: opening a file or folder with its
// associated application, and the GPU load shown in the conversation sidebar.
#include <cstdint>
#include <string>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! Opens an existing file or folder with the desktop's opener (`xdg-open`, or the program named
//! by KELVARIN_OPENER), passing its absolute path as the one argument. Fails with "Path is empty"
//! or "Failed to open path: <path>".
Result<void> open_path(const DbHandle& db, const std::string& path);

struct GpuReading {
  std::string label;  //!< "GPU Load", or "System Load" when nvidia-smi gives no single number
  uint32_t load = 0;  //!< percent
};

//! Asks nvidia-smi (with a time-out) for the GPU load; never fails.
GpuReading get_gpu_utilization();

}  // namespace kelvarin
