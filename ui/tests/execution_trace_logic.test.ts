// Trace classification: phase, label, filters and counts over the event types the engine writes,
// the details caption and text.
import { describe, expect, it } from 'vitest';
import { pretty_json } from '@/components/execution_trace/pretty_json';
import { TRACE_EVENT_TYPES, type TraceEventType } from '@/state/trace_events';
import {
  pretty_trace_details,
  toggle_event_id,
  trace_details_title,
  trace_event_label,
  trace_event_phase,
  trace_filter_counts,
  trace_filter_matches,
  TRACE_FILTERS,
  type TraceEvent,
} from '@/components/execution_trace/trace_classification';

function ev(
  event_type: string,
  status = 'completed',
  tool_name: string | null = null,
  details: string | null = null,
): TraceEvent {
  return {
    id: '1',
    run_id: '9',
    sequence: 1,
    event_type,
    status,
    domain: null,
    step_text: null,
    tool_name,
    model: null,
    message: null,
    details,
    created_at: '2026-01-02 03:04:05',
  };
}

const keys = TRACE_FILTERS.map((f) => f.key);
const matching = (e: TraceEvent) => keys.filter((k) => trace_filter_matches(e, k));

describe('trace classification of the events the engine writes', () => {
  it.each([
    // type, status, tool, phase, filters
    ['run_started', 'running', null, 'System', ['all']],
    ['orchestration_decision', 'completed', null, 'Decision', ['all', 'decision']],
    ['macro_plan_generated', 'completed', null, 'Planning', ['all', 'planning']],
    ['macro_task_started', 'running', null, 'Planning', ['all', 'planning']],
    ['micro_plan_generated', 'completed', null, 'Planning', ['all', 'planning']],
    ['micro_plan_native_fast_path', 'completed', 'os_tool', 'Planning', ['all', 'planning', 'tool']],
    ['micro_step_started', 'running', null, 'Planning', ['all', 'planning']],
    ['micro_step_completed', 'verified', null, 'Planning', ['all', 'planning']],
    ['micro_step_failed', 'error', null, 'Failure', ['all', 'planning', 'failure']],
    ['planner_timeout', 'error', null, 'Failure', ['all', 'planning', 'failure']],
    ['planner_failed', 'error', null, 'Failure', ['all', 'planning', 'failure']],
    ['supervisor_started', 'running', null, 'System', ['all']],
    ['tool_requested', 'running', 'stealth_search', 'Tool', ['all', 'tool']],
    ['tool_completed', 'completed', 'charting', 'Tool', ['all', 'tool']],
    ['tool_blocked', 'blocked', 'os_tool', 'Tool', ['all', 'tool']],
    ['guardrail_intercept', 'blocked', 'web_fetch', 'Tool', ['all', 'tool']],
    ['tool_loop_warning', 'warning', 'x', 'Tool', ['all', 'tool']],
    ['tool_loop_detected', 'error', 'x', 'Failure', ['all', 'tool', 'failure']],
    ['synthesis_started', 'running', null, 'Synthesis', ['all', 'synthesis']],
    ['synthesis_failed', 'error', null, 'Failure', ['all', 'synthesis', 'failure']],
    ['direct_chat_started', 'running', null, 'Synthesis', ['all', 'synthesis']],
    ['direct_chat_completed', 'completed', null, 'Synthesis', ['all', 'synthesis']],
    ['direct_chat_failed', 'error', null, 'Failure', ['all', 'synthesis', 'failure']],
    ['model_backend_unavailable', 'error', null, 'Failure', ['all', 'failure']],
    ['computer_follow_up_resolved', 'completed', 'os_tool', 'Tool', ['all', 'tool']],
    ['run_completed', 'completed', null, 'System', ['all']],
    // a tool name of only spaces still counts as a tool name
    ['supervisor_budget_extended', 'running', '   ', 'Tool', ['all', 'tool']],
    // unknown types fall back to the tool name, then System
    ['tool_requested_v2', 'failed', 'x', 'Failure', ['all', 'tool', 'failure']],
  ])('%s (%s, tool %j): phase %s, filters %j', (type, status, tool, phase, filters) => {
    const e = ev(type, status, tool);
    expect(trace_event_phase(e)).toBe(phase);
    expect(matching(e)).toEqual(filters);
  });

  it('places every event type the engine writes, none of them in no phase by oversight', () => {
    // Completed by the type checker: a type the engine adds must be placed here.
    const phase_when_running: Record<TraceEventType, string> = {
      run_started: 'System',
      work_item_context_loaded: 'System',
      computer_follow_up_resolved: 'System',
      orchestration_decision: 'Decision',
      direct_chat_started: 'Synthesis',
      direct_chat_completed: 'Synthesis',
      direct_chat_failed: 'Synthesis',
      model_backend_unavailable: 'System',
      macro_plan_generated: 'Planning',
      macro_task_started: 'Planning',
      micro_plan_generated: 'Planning',
      micro_plan_fallback: 'Planning',
      micro_plan_native_fast_path: 'Planning',
      plan_capped: 'Planning',
      planner_failed: 'Planning',
      planner_timeout: 'Planning',
      micro_step_started: 'Planning',
      micro_step_completed: 'Planning',
      micro_step_failed: 'Planning',
      supervisor_started: 'System',
      supervisor_iteration: 'System',
      supervisor_budget_extended: 'System',
      tool_requested: 'Tool',
      tool_started: 'Tool',
      tool_completed: 'Tool',
      tool_blocked: 'Tool',
      guardrail_intercept: 'Tool',
      tool_loop_warning: 'Tool',
      tool_loop_detected: 'Tool',
      artifacts_recorded: 'System',
      synthesis_started: 'Synthesis',
      synthesis_failed: 'Synthesis',
      run_completed: 'System',
    };
    for (const type of TRACE_EVENT_TYPES) expect(trace_event_phase(ev(type, 'running')), type).toBe(phase_when_running[type]);
    // Every filter but All is met by some type the engine writes.
    const all = TRACE_EVENT_TYPES.map((type) => ev(type, type.endsWith('_failed') ? 'error' : 'running'));
    expect(trace_filter_counts(all).every((chip) => chip.count > 0)).toBe(true);
  });

  it('an unknown filter key passes every event', () => {
    expect(trace_filter_matches(ev('run_started'), 'nonsense')).toBe(true);
  });

  it('counts every filter over a whole direct-chat run and a planned run; no filter stays empty', () => {
    const run = [
      ev('run_started', 'running'),
      ev('orchestration_decision'),
      ev('macro_plan_generated'),
      ev('micro_step_started', 'running'),
      ev('tool_requested', 'running', 'stealth_search'),
      ev('tool_completed', 'completed', 'stealth_search'),
      ev('micro_step_failed', 'error'),
      ev('synthesis_started', 'running'),
      ev('run_completed'),
    ];
    expect(trace_filter_counts(run).map((c) => [c.label, c.count])).toEqual([
      ['All', 9],
      ['Decision', 1],
      ['Planning', 3],
      ['Tools', 2],
      ['Synthesis', 1],
      ['Failure', 1],
    ]);
    expect(trace_filter_counts([]).map((c) => c.count)).toEqual([0, 0, 0, 0, 0, 0]);
  });
});

describe('trace labels, captions and badges', () => {
  it.each([
    ['orchestration_decision', 'Orchestration Decision'],
    ['direct_chat', 'Direct Chat Response'],
    ['single_domain_route', 'Single-Domain Route'],
    ['macro_plan_generated', 'Macro Plan Generated'],
    ['tool_requested', 'Tool Requested'],
    ['constructor', 'Constructor'],
    ['toString', 'ToString'],
  ])('label of %s is %j', (type, label) => expect(trace_event_label(type)).toBe(label));

  // A closing row says how it ended; old rows (blocked, failed) read as they were stored.
  it.each([
    ['tool_completed', 'completed', 'Tool Completed'],
    ['tool_completed', 'stopped', 'Tool Stopped'],
    ['tool_completed', 'failed', 'Tool Failed'],
    ['micro_step_completed', 'verified', 'Micro Step Completed'],
    ['micro_step_completed', 'unverified', 'Micro Step Completed'],
    ['micro_step_completed', 'awaiting_approval', 'Micro Step Awaiting Approval'],
    ['micro_step_completed', 'stopped', 'Micro Step Stopped'],
    ['micro_step_completed', 'blocked', 'Micro Step Blocked'],
    ['direct_chat_completed', 'error', 'Direct Chat Error'],
    ['tool_requested', 'running', 'Tool Requested'],
    ['tool_blocked', 'blocked', 'Tool Blocked'],
  ])('label of %s with status %s is %j', (type, status, label) => expect(trace_event_label(type, status)).toBe(label));

  it.each([
    [ev('orchestration_decision', 'completed', 'x'), 'Decision Payload'],
    [ev('run_started'), 'Event Details'],
    [ev('tool_requested', 'running', ''), 'Tool Payload'],
  ])('details caption %#', (e, title) => expect(trace_details_title(e)).toBe(title));

  it('toggles a row open and closed, keeping the others in order', () => {
    expect(toggle_event_id(['1', '2', '3'], '2')).toEqual(['1', '3']);
    expect(toggle_event_id(['1'], '4')).toEqual(['1', '4']);
    expect(toggle_event_id(toggle_event_id([], '9'), '9')).toEqual([]);
  });
});

describe('raw details text', () => {
  it.each([
    ['{"b":1,"a":{"c":[1,2]}}', '{\n  "b": 1,\n  "a": {\n    "c": [\n      1,\n      2\n    ]\n  }\n}'],
    // integer-like keys keep their place and big ids keep their digits
    ['{"z":1,"2":2,"id":123456789012345678901}', '{\n  "z": 1,\n  "2": 2,\n  "id": 123456789012345678901\n}'],
    ['{"a":{},"b":[]}', '{\n  "a": {},\n  "b": []\n}'],
    ['  "x\\u00e9\\/"  ', '"xé/"'],
    ['[true,false,null,-1.5e3]', '[\n  true,\n  false,\n  null,\n  -1.5e3\n]'],
  ])('%j is re-indented', (text, pretty) => expect(pretty_trace_details(text)).toBe(pretty));

  it.each(['not json', '{"a":1} trailing', '{"a":1,}', '[01]', '{a:1}', '"unterminated', '{"a":"\u0001"}', ''])(
    '%j is not JSON and is shown as stored',
    (text) => {
      expect(pretty_json(text)).toBeNull();
      expect(pretty_trace_details(text)).toBe(text);
    },
  );
});
