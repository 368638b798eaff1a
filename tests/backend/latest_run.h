#pragma once
// The newest run of a conversation, as the tests ask for it: the first row of the list the page
// polls (the program itself never needs it alone).
#include <optional>

#include "backend/execution.h"

namespace kelvarin::testing {

inline Result<std::optional<ExecutionRun>> latest_execution_run(const DbHandle& db, int64_t conversation_id) {
  auto runs = list_execution_runs(db, conversation_id, 1);
  if (!runs) return tl::unexpected(runs.error());
  if (runs->empty()) return std::optional<ExecutionRun>();
  return std::optional<ExecutionRun>(std::move(runs->front()));
}

}  // namespace kelvarin::testing
