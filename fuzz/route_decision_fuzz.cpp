// The routing model's decision and the master plan's task list, read strictly: a decision that
// reads writes back to one that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "records/orchestration.h"

using namespace kelvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decision = read_orchestration_decision(text)) {
    auto again = read_orchestration_decision(write_orchestration_decision(*decision));
    FUZZ_CHECK(again && *again == *decision);
  }
  (void)read_macro_task_list(text);
  return 0;
}
