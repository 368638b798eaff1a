// Pure rules of the workflows page: status colours, the order box's reading, selections, texts.
import { colour_for, type ColourTable } from '@/components/colour_table';
import { is_blank } from '@/components/text';
import type { WorkflowRun } from '@/state/records';
import { split_reply_blocks } from '@/components/reply_block_split';

const WORKFLOW_TONES: ColourTable = {
  cases: { error: 'red', failed: 'red', paused: 'red', draft: 'blue', active: 'green', success: 'green', completed: 'green' },
  otherwise: 'slate',
};

/** The tone of a run or step status pill: anything not yet ended reads blue. */
export const RUN_PILL_TONES: ColourTable = {
  cases: { error: 'red', failed: 'red', success: 'green', completed: 'green' },
  otherwise: 'blue',
};

/** A workflow or run status word's tone: exact, case-sensitive words. */
export function workflow_status_tone(status: string): string {
  return colour_for(WORKFLOW_TONES, status);
}

const MAX_I64 = 9223372036854775807n;
const MIN_I64 = -9223372036854775808n;

/** The order box's text as a step order: a signed 64-bit decimal, raised to 1 when below 1;
 *  null when it does not read (empty, a sign alone, another character, out of range). The
 *  result is a safe integer: the server keeps orders far below 2^53. */
export function parse_step_order(text: string): number | null {
  if (!/^[+-]?[0-9]+$/.test(text)) return null;
  const value = BigInt(text);
  if (value > MAX_I64 || value < MIN_I64) return null;
  if (value < 1n) return 1;
  return value > BigInt(Number.MAX_SAFE_INTEGER) ? Number.MAX_SAFE_INTEGER : Number(value);
}

/** True when the text holds more than white space. */
export function has_text(text: string | null | undefined): text is string {
  return !is_blank(text);
}

/** The status line is red when it speaks of a failure. */
export function status_line_is_failure(message: string): boolean {
  return message.toLowerCase().includes('failed');
}

/** The third line of a run row: its summary, else its error, else a placeholder. A blank
 *  summary still counts as one (shown as stored). A summary that carries a chart shows its text
 *  before the chart, never the chart's markup ("Chart" when there is none). */
export function run_row_text(run: WorkflowRun): string {
  if (run.summary != null) {
    const lead = split_reply_blocks(run.summary);
    if (lead.blocks.some((b) => b.kind !== 'SearchResults')) return lead.lead ?? 'Chart';
    return run.summary;
  }
  if (run.error_message != null) return run.error_message;
  return 'No summary yet.';
}

/** What the run view's block shows for a run: its summary, else its failure, else nothing. */
export function run_summary_block(run: WorkflowRun): { title: string; body: string } | null {
  if (has_text(run.summary)) return { title: 'Summary', body: run.summary };
  if (has_text(run.error_message)) return { title: 'Failure', body: run.error_message };
  return null;
}

/** The status line once a run has ended, told by the run's own row: a run that ended "failed"
 *  reads as failed with its error, whatever the job reported. */
export function run_outcome_message(run_id: string, run: WorkflowRun | undefined, job_error: string | null): string {
  if (run?.status === 'completed') return `Workflow run ${run_id} completed.`;
  if (run?.status === 'failed') return `Workflow run ${run_id} failed: ${run.error_message ?? job_error ?? 'unknown error'}`;
  if (job_error) return `Workflow run failed: ${job_error}`;
  return `Workflow run ${run_id} completed.`;
}

/** A kept selection: the chosen id while the list holds it, else the list's first; none on an
 *  empty list. */
export function keep_listed<T extends { id: string }>(list: readonly T[], chosen: string | null): string | null {
  if (chosen !== null && list.some((item) => item.id === chosen)) return chosen;
  return list[0]?.id ?? null;
}
