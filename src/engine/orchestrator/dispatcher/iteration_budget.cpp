/*
 * Turns raw settings into loop limits that keep 1 <= max_iterations <= hard_cap, and raises a
 * running budget in steps up to that cap.
 */
#include "engine/orchestrator/dispatcher/iteration_budget.h"

#include <algorithm>

#include "backend/settings.h"

namespace kelvarin::dispatcher {

int64_t default_hard_cap(int64_t raw_max_iterations) { return 3 * std::max<int64_t>(raw_max_iterations, 10); }

LoopBudget resolve_loop_budget(int64_t raw_max, int64_t raw_cap, int64_t raw_timeout) {
  LoopBudget b;
  // Comparing before the cast keeps a negative setting from becoming a huge unsigned number; 0 and
  // -5 both give 1.
  b.max_iterations = raw_max >= 2 ? static_cast<uint64_t>(raw_max) : 1;
  b.hard_cap = raw_cap > static_cast<int64_t>(b.max_iterations) ? static_cast<uint64_t>(raw_cap) : b.max_iterations;
  b.tool_timeout_ms = raw_timeout >= 2 ? static_cast<uint64_t>(raw_timeout) : 1;
  return b;
}

LoopBudget read_loop_budget(const DbHandle& db) {
  const int64_t raw_max = get_setting_i64(db, "max_iterations", 10);
  // The raw number may be huge; keep the default's product inside 64 bits.
  const int64_t cap_default = raw_max > INT64_MAX / 3 ? INT64_MAX : default_hard_cap(raw_max);
  const int64_t raw_cap = get_setting_i64(db, "max_iterations_hard_cap", cap_default);
  const int64_t raw_timeout = get_setting_i64(db, "tool_timeout_ms", 45000);
  return resolve_loop_budget(raw_max, raw_cap, raw_timeout);
}

std::optional<uint64_t> extended_budget(uint64_t budget, uint64_t hard_cap, uint64_t iteration) {
  // With budget 10 and cap 30, iteration 7 gives nothing, while 8 gives 13; a cap of 11 would give
  // 11.
  if (budget >= hard_cap || iteration + 2 < budget) return std::nullopt;
  return std::min(budget + 3, hard_cap);
}

}  // namespace kelvarin::dispatcher
