import { describe, expect, it } from 'vitest';
import { colour_for } from '@/components/colour_table';
import {
  keep_listed,
  parse_step_order,
  run_outcome_message,
  run_row_text,
  run_summary_block,
  status_line_is_failure,
  RUN_PILL_TONES,
  workflow_status_tone,
} from '@/routes/workflow_automation/logic/workflow_logic';
import type { WorkflowRun } from '@/state/records';

const run = (over: Partial<WorkflowRun> = {}): WorkflowRun => ({
  id: '7',
  workflow_id: '1',
  conversation_id: null,
  status: 'completed',
  summary: null,
  error_message: null,
  created_at: '2026-03-14 13:11:34',
  finished_at: null,
  ...over,
});

describe('status colours', () => {
  it.each([
    ['failed', 'red', 'red'],
    ['error', 'red', 'red'],
    ['paused', 'red', 'blue'],
    ['draft', 'blue', 'blue'],
    ['active', 'green', 'blue'],
    ['completed', 'green', 'green'],
    ['success', 'green', 'green'],
    ['running', 'slate', 'blue'],
    ['Completed', 'slate', 'blue'],
    ['constructor', 'slate', 'blue'],
  ])('%s -> tone %s, pill %s', (status, tone, pill) => {
    expect(workflow_status_tone(status)).toBe(tone);
    expect(colour_for(RUN_PILL_TONES, status)).toBe(pill);
  });
});

describe('parse_step_order', () => {
  it.each([
    ['3', 3],
    ['+3', 3],
    ['0', 1],
    ['-4', 1],
    ['007', 7],
    ['-9223372036854775808', 1],
    ['3a', null],
    ['+', null],
    ['', null],
    [' 3', null],
    ['3.5', null],
    ['9223372036854775808', null],
    ['-9223372036854775809', null],
  ])('%j -> %j', (text, order) => {
    expect(parse_step_order(text)).toBe(order);
  });
});

describe('texts of a run', () => {
  it.each([
    ['summary first', run({ summary: 'done', error_message: 'x' }), 'done'],
    ['a blank summary is shown as stored', run({ summary: '  ' }), '  '],
    ['error without summary', run({ status: 'failed', error_message: 'boom' }), 'boom'],
    ['neither', run({ status: 'running' }), 'No summary yet.'],
    ['a chart shows its lead text', run({ summary: 'Tickets:\n---CHART_SVG---\n<svg><text>Mon</text></svg>' }), 'Tickets:'],
    ['a chart alone', run({ summary: '---CHART_SVG---\n<svg></svg>' }), 'Chart'],
    ['search results stay as stored', run({ summary: 'Found\n---SEARCH_RESULTS---\n[]' }), 'Found\n---SEARCH_RESULTS---\n[]'],
  ])('row: %s', (_name, r, text) => {
    expect(run_row_text(r)).toBe(text);
  });

  it.each([
    ['summary', run({ summary: ' out \n' }), { title: 'Summary', body: ' out \n' }],
    ['blank summary, error', run({ summary: ' ', error_message: 'bad' }), { title: 'Failure', body: 'bad' }],
    ['blank both', run({ summary: ' ', error_message: '\n' }), null],
  ])('block: %s', (_name, r, block) => {
    expect(run_summary_block(r)).toEqual(block);
  });
});

describe('run_outcome_message', () => {
  it.each([
    ['a completed run', run({ status: 'completed' }), null, 'Workflow run 7 completed.'],
    // The job ended normally but the run failed in a step: the line says failed, in red.
    [
      'a run failed by a step',
      run({ status: 'failed', error_message: 'Step 2 broke' }),
      null,
      'Workflow run 7 failed: Step 2 broke',
    ],
    [
      'a stopped run',
      run({ status: 'failed', error_message: 'Workflow run was stopped before it finished.' }),
      'stopped',
      'Workflow run 7 failed: Workflow run was stopped before it finished.',
    ],
    ['no row, the job failed', undefined, 'database is locked', 'Workflow run failed: database is locked'],
  ])('%s', (_name, r, job_error, message) => {
    expect(run_outcome_message('7', r, job_error)).toBe(message);
  });

  it.each([
    ['Running workflow...', false],
    ['Workflow run 7 completed.', false],
    ['Workflow run failed: x', true],
    ['Step FAILED', true],
  ])('%j is a failure line: %s', (line, failure) => {
    expect(status_line_is_failure(line)).toBe(failure);
  });
});

describe('keep_listed', () => {
  const list = [{ id: '3' }, { id: '2' }];
  it.each([
    ['kept while listed', list, '2', '2'],
    ['first when none chosen', list, null, '3'],
    ['first when the chosen one left', list, '9', '3'],
    ['none on an empty list', [], '2', null],
  ])('%s', (_name, items, chosen, expected) => {
    expect(keep_listed(items, chosen)).toBe(expected);
  });
});
