#pragma once
// The loop's iteration budget: "max_iterations", its hard cap and the tool time-out, with their
// defaults and lower bounds, and the extension a new tool path earns near the end of the budget.
#include <cstdint>
#include <optional>
#include <utility>

#include "db/db_handle.h"

namespace kelvarin::dispatcher {

struct LoopBudget {
  uint64_t max_iterations = 10;
  uint64_t hard_cap = 30;
  uint64_t tool_timeout_ms = 45000;
};

//! Default of "max_iterations_hard_cap" for the raw "max_iterations" number.
int64_t default_hard_cap(int64_t raw_max_iterations);
//! Applies the lower bounds: max iterations and the tool time-out at least 1, the cap at least max.
LoopBudget resolve_loop_budget(int64_t raw_max_iterations, int64_t raw_hard_cap, int64_t raw_tool_timeout_ms);
//! Reads the three settings, one after the other.
LoopBudget read_loop_budget(const DbHandle& db);

//! The raised budget when a new tool path comes on one of the last two turns the budget allows
//! and the hard cap leaves room; nothing otherwise.
std::optional<uint64_t> extended_budget(uint64_t budget, uint64_t hard_cap, uint64_t iteration);

}  // namespace kelvarin::dispatcher
