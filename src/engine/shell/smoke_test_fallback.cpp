// TEMPORARY: stands in for the smoke test until the tool executor's smoke_test.cpp lands; delete
// this file then. Weak, so the real definition wins wherever both are linked.
#include "engine/shell/smoke_test.h"

namespace kelvarin {

__attribute__((weak)) Result<void> run_smoke_test(const EngineHandle&) {
  return fail("the smoke test needs the charting tool, which is not built yet");
}

}  // namespace kelvarin
