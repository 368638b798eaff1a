#pragma once
// The trace event types and statuses the engine writes into `execution_events`, in the order of a
// run. The interface's trace classification mirrors both lists (ui/src/state/trace_events.ts); a
// test fails when the two differ or when the engine writes a name that is not listed here.
#include <array>
#include <string_view>

namespace kelvarin::trace_events {

inline constexpr std::array<std::string_view, 33> kTypes = {
    "run_started",
    "work_item_context_loaded",
    "computer_follow_up_resolved",
    "orchestration_decision",
    "direct_chat_started",
    "direct_chat_completed",
    "direct_chat_failed",
    "model_backend_unavailable",
    "macro_plan_generated",
    "macro_task_started",
    "micro_plan_generated",
    "micro_plan_fallback",
    "micro_plan_native_fast_path",
    "plan_capped",
    "planner_failed",
    "planner_timeout",
    "micro_step_started",
    "micro_step_completed",
    "micro_step_failed",
    "supervisor_started",
    "supervisor_iteration",
    "supervisor_budget_extended",
    "tool_requested",
    "tool_started",
    "tool_completed",
    "tool_blocked",
    "guardrail_intercept",
    "tool_loop_warning",
    "tool_loop_detected",
    "artifacts_recorded",
    "synthesis_started",
    "synthesis_failed",
    "run_completed",
};

// The last two are the endings of a run held for approval or stopped by the user, which its
// step and its stopped action share.
inline constexpr std::array<std::string_view, 10> kStatuses = {
    "running",    "completed",         "error",   "failed", "blocked", "warning", "verified",
    "unverified", "awaiting_approval", "stopped",
};

}  // namespace kelvarin::trace_events
