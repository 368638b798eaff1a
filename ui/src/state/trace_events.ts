// The trace event types and statuses the engine writes, in the order of a run. Mirrors
// src/engine/orchestrator/trace_events.h; a C++ test fails when the two lists differ.
export const TRACE_EVENT_TYPES = [
  'run_started',
  'work_item_context_loaded',
  'computer_follow_up_resolved',
  'orchestration_decision',
  'direct_chat_started',
  'direct_chat_completed',
  'direct_chat_failed',
  'model_backend_unavailable',
  'macro_plan_generated',
  'macro_task_started',
  'micro_plan_generated',
  'micro_plan_fallback',
  'micro_plan_native_fast_path',
  'plan_capped',
  'planner_failed',
  'planner_timeout',
  'micro_step_started',
  'micro_step_completed',
  'micro_step_failed',
  'supervisor_started',
  'supervisor_iteration',
  'supervisor_budget_extended',
  'tool_requested',
  'tool_started',
  'tool_completed',
  'tool_blocked',
  'guardrail_intercept',
  'tool_loop_warning',
  'tool_loop_detected',
  'artifacts_recorded',
  'synthesis_started',
  'synthesis_failed',
  'run_completed',
] as const;

export type TraceEventType = (typeof TRACE_EVENT_TYPES)[number];

export const TRACE_EVENT_STATUSES = [
  'running',
  'completed',
  'error',
  'failed',
  'blocked',
  'warning',
  'verified',
  'unverified',
  'awaiting_approval',
  'stopped',
] as const;

export type TraceEventStatus = (typeof TRACE_EVENT_STATUSES)[number];
