// How a trace event is classified for the timeline: its phase chip, its label, the filters it
// passes and the caption of its details. Matching is on the exact type and status texts that the
// engine writes.
import { humanize_label } from '@/components/labels';
import type { ExecutionEvent, ExecutionRun } from '@/state/records';
import type { TraceEventStatus, TraceEventType } from '@/state/trace_events';
import { pretty_json } from './pretty_json';

/** What the panel reads of a run and of an event: the records as the API answers them. */
export type TraceRun = ExecutionRun;
export type TraceEvent = ExecutionEvent;

// The engine's event types by the phase they belong to; the type names come from the engine's own
// list, so a name it does not write fails the type check.
const PLANNING_TYPES: ReadonlySet<string> = new Set<TraceEventType>([
  'macro_plan_generated',
  'macro_task_started',
  'micro_plan_generated',
  'micro_plan_fallback',
  'micro_plan_native_fast_path',
  'plan_capped',
  'micro_step_started',
  'micro_step_completed',
  'micro_step_failed',
  'planner_failed',
  'planner_timeout',
]);
const TOOL_TYPES: ReadonlySet<string> = new Set<TraceEventType>([
  'tool_requested',
  'tool_started',
  'tool_completed',
  'tool_blocked',
  'guardrail_intercept',
  'tool_loop_warning',
  'tool_loop_detected',
]);
const SYNTHESIS_TYPES: ReadonlySet<string> = new Set<TraceEventType>([
  'synthesis_started',
  'synthesis_failed',
  'direct_chat_started',
  'direct_chat_completed',
  'direct_chat_failed',
]);
const DECISION_TYPE: TraceEventType = 'orchestration_decision';
const FAILURE_STATUSES: ReadonlySet<string> = new Set<TraceEventStatus>(['error', 'failed']);

export type TracePhase = 'Planning' | 'Tool' | 'Synthesis' | 'Decision' | 'Failure' | 'System';

export function trace_event_phase(event: TraceEvent): TracePhase {
  if (FAILURE_STATUSES.has(event.status)) return 'Failure';
  if (PLANNING_TYPES.has(event.event_type)) return 'Planning';
  if (TOOL_TYPES.has(event.event_type)) return 'Tool';
  if (SYNTHESIS_TYPES.has(event.event_type)) return 'Synthesis';
  if (event.event_type === DECISION_TYPE) return 'Decision';
  if (event.tool_name != null) return 'Tool';
  return 'System';
}

const LABELS: Record<string, string> = {
  tool_call: 'Tool Call',
  synthesis: 'Synthesis',
  macro_plan: 'Macro Plan',
  micro_step: 'Micro Step',
  tool_result: 'Tool Result',
  direct_chat: 'Direct Chat Response',
  tool_execution: 'Tool Execution',
  final_response: 'Final Response',
  single_domain_route: 'Single-Domain Route',
  orchestration_decision: 'Orchestration Decision',
};

// What a closing row may say when its step or call did end: any other status (failed, held,
// stopped) replaces "Completed", so a held step or a stopped action never reads as done.
const DONE_STATUSES: ReadonlySet<string> = new Set<TraceEventStatus>(['completed', 'verified', 'unverified']);
const COMPLETED = ' Completed';

export function trace_event_label(event_type: string, status?: string): string {
  const label = Object.hasOwn(LABELS, event_type) ? LABELS[event_type] : humanize_label(event_type);
  if (status === undefined || DONE_STATUSES.has(status) || !label.endsWith(COMPLETED)) return label;
  return `${label.slice(0, -COMPLETED.length)} ${humanize_label(status)}`;
}

export type TraceFilterKey = 'all' | 'decision' | 'planning' | 'tool' | 'synthesis' | 'failure';

export const TRACE_FILTERS: ReadonlyArray<{ key: TraceFilterKey; label: string }> = [
  { key: 'all', label: 'All' },
  { key: 'decision', label: 'Decision' },
  { key: 'planning', label: 'Planning' },
  { key: 'tool', label: 'Tools' },
  { key: 'synthesis', label: 'Synthesis' },
  { key: 'failure', label: 'Failure' },
];

export function trace_filter_matches(event: TraceEvent, key: string): boolean {
  switch (key) {
    case 'decision':
      return event.event_type === DECISION_TYPE;
    case 'planning':
      return PLANNING_TYPES.has(event.event_type);
    case 'tool':
      return event.tool_name != null || TOOL_TYPES.has(event.event_type);
    case 'synthesis':
      return SYNTHESIS_TYPES.has(event.event_type);
    case 'failure':
      return FAILURE_STATUSES.has(event.status);
    default:
      return true;
  }
}

export function filter_trace_events<E extends TraceEvent>(events: readonly E[], key: string): E[] {
  return events.filter((event) => trace_filter_matches(event, key));
}

export interface TraceFilterChip {
  key: TraceFilterKey;
  label: string;
  count: number;
}

export function trace_filter_counts(events: readonly TraceEvent[]): TraceFilterChip[] {
  return TRACE_FILTERS.map(({ key, label }) => ({
    key,
    label,
    count: key === 'all' ? events.length : events.filter((event) => trace_filter_matches(event, key)).length,
  }));
}

export function trace_details_title(event: TraceEvent): string {
  if (event.event_type === DECISION_TYPE) return 'Decision Payload';
  return event.tool_name == null ? 'Event Details' : 'Tool Payload';
}

export function pretty_trace_details(text: string): string {
  return pretty_json(text) ?? text;
}

/** The raw-details toggle: remove the id when present, else append it. */
export function toggle_event_id(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}
