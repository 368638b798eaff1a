#pragma once
// The fixed smoke test of the charting tool, run by `kelvarin smoke`.
#include "engine/engine_handle.h"
#include "support/error.h"

namespace kelvarin {

Result<void> run_smoke_test(const EngineHandle& engine);

}  // namespace kelvarin
