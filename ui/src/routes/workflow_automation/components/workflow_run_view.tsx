// The run half of the editor: metric tiles, run history, the selected run, its step outputs and
// the engine's trace of its steps. Lists of a run in progress are polled until it ends.
import { scroll_box } from '@/components/scroll_box';
import { useState, type ReactNode } from 'react';
import { Badge, StatusBadge } from '@/components/badge';
import { Button } from '@/components/button';
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { ReplyText } from '@/components/reply_text';
import { MetricTile } from '@/components/metric_tile';
import { humanize_label } from '@/components/labels';
import { stored_date } from '@/components/text';
import { ExecutionTracePanel } from '@/components/execution_trace/execution_trace_panel';
import { SvgChart } from '@/components/svg_chart';
import { split_reply_blocks } from '@/components/reply_block_split';
import type { Id, Workflow, WorkflowRun, WorkflowStep } from '@/state/records';
import { useExecutionEvents } from '../api/list_execution_events';
import { useWorkflowExecutionRuns } from '../api/list_workflow_execution_runs';
import { useWorkflowStepRuns } from '../api/list_workflow_step_runs';
import {
  has_text,
  keep_listed,
  RUN_PILL_TONES,
  run_row_text,
  run_summary_block,
  workflow_status_tone,
} from '../logic/workflow_logic';

export function WorkflowMetricRow({
  workflow,
  steps,
  runs,
}: {
  workflow: Workflow;
  steps: readonly WorkflowStep[];
  runs: readonly WorkflowRun[];
}) {
  const latest = runs[0];
  return (
    <div className="workflow-metrics grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-4">
      <MetricTile label="Enabled Steps" value={String(steps.filter((s) => s.enabled).length)} tone="slate" />
      <MetricTile label="Trigger" value={humanize_label(workflow.trigger_type)} tone="blue" />
      <MetricTile label="Workflow State" value={humanize_label(workflow.status)} tone={workflow_status_tone(workflow.status)} />
      <MetricTile
        label="Latest Run"
        value={latest ? humanize_label(latest.status) : 'No Runs'}
        tone={latest ? workflow_status_tone(latest.status) : 'slate'}
      />
    </div>
  );
}

function MetaRow({ label, value }: { label: string; value: string }) {
  return (
    <Card look="sunken" className="px-3 py-2">
      <Caption>{label}</Caption>
      <div className="break-all text-sm font-semibold text-slate-800">{value}</div>
    </Card>
  );
}

/** A step's output, or the run's summary, that carries SVG charts: its text, then each chart
 *  drawn as in the chat rather than as markup. */
function charted(text: string): { lead: string | null; charts: string[] } | null {
  if (!text.includes('---CHART_SVG---')) return null;
  const { lead, blocks } = split_reply_blocks(text);
  const charts = blocks.filter((b) => b.kind === 'ChartSvg').map((b) => b.content);
  return charts.length > 0 ? { lead, charts } : null;
}

function OutputCharts({ charts }: { charts: string[] }) {
  return (
    <>
      {charts.map((markup, i) => (
        <Card key={i} className="output-chart mt-2 overflow-hidden">
          <SvgChart markup={markup} />
        </Card>
      ))}
    </>
  );
}

function SummaryBlock({ title, body }: { title: string; body: string }) {
  const drawn = charted(body);
  const text = drawn ? drawn.lead : body;
  return (
    <Card look="sunken" data-block={title} className="px-3 py-2">
      <Caption>{title}</Caption>
      {text !== null && (
        <pre
          {...scroll_box(title)}
          className="mt-1 overflow-x-auto whitespace-pre-wrap break-words font-mono text-[11px] leading-relaxed text-slate-700"
        >
          {text}
        </pre>
      )}
      {drawn && <OutputCharts charts={drawn.charts} />}
    </Card>
  );
}

function StepOutput({ output }: { output: string }) {
  const drawn = charted(output);
  const text = drawn ? drawn.lead : output;
  return (
    <>
      {text !== null && (
        <Card
          look="sunken"
          small
          className="step-output mt-2 max-h-56 overflow-y-auto whitespace-pre-wrap break-words p-3 font-mono text-[11px] text-slate-700"
        >
          <ReplyText text={text} />
        </Card>
      )}
      {drawn && <OutputCharts charts={drawn.charts} />}
    </>
  );
}

function PanelHeader({ title, caption, right }: { title: string; caption: string; right?: ReactNode }) {
  return (
    <div className="flex items-start justify-between gap-2 border-b border-slate-200 bg-slate-50 px-4 py-3">
      <div>
        <Caption as="h4" size="sm" tone="muted">
          {title}
        </Caption>
        <p className="text-[11px] text-slate-500">{caption}</p>
      </div>
      {right}
    </div>
  );
}

function RunHistory({
  runs,
  selected,
  on_select,
}: {
  runs: readonly WorkflowRun[];
  selected: Id | null;
  on_select: (id: Id) => void;
}) {
  return (
    <Card className="workflow-run-history overflow-hidden">
      {runs.length === 0 ? (
        <p className="p-6 text-center text-sm text-slate-500">No runs yet. Use the run button to execute this workflow.</p>
      ) : (
        runs.map((run, index) => (
          <Button
            variant="bare"
            key={run.id}
            data-run-id={run.id}
            aria-pressed={run.id === selected}
            onClick={() => on_select(run.id)}
            className={`block w-full cursor-pointer p-4 text-left transition-colors ${index < runs.length - 1 ? 'border-b border-slate-100' : ''} ${
              run.id === selected ? 'bg-blue-50/60' : 'bg-white hover:bg-slate-50'
            }`}
          >
            <div className="flex items-center justify-between">
              <StatusBadge status={run.status} tones={RUN_PILL_TONES} />
              <span className="text-[11px] text-slate-400">{stored_date.minutes(run.created_at)}</span>
            </div>
            <div className="mt-2 flex items-center gap-2">
              <span className="text-sm font-semibold text-slate-800">Run #{run.id}</span>
              {index === 0 && <Badge label="Latest" small />}
            </div>
            <p className="mt-1 line-clamp-4 whitespace-pre-wrap text-sm text-slate-600">{run_row_text(run)}</p>
          </Button>
        ))
      )}
    </Card>
  );
}

function SelectedRunPanel({ run }: { run: WorkflowRun }) {
  const block = run_summary_block(run);
  return (
    <Card className="workflow-selected-run overflow-hidden">
      <PanelHeader
        title="Selected Run"
        caption={`Operational summary for workflow run #${run.id}`}
        right={<StatusBadge status={run.status} tones={RUN_PILL_TONES} />}
      />
      <div className="flex flex-col gap-2 p-4">
        <MetaRow label="Started" value={stored_date.seconds(run.created_at)} />
        <MetaRow label="Finished" value={run.finished_at ? stored_date.seconds(run.finished_at) : 'In progress'} />
        <MetaRow label="Conversation" value={run.conversation_id ?? 'Not linked'} />
        {block && <SummaryBlock title={block.title} body={block.body} />}
      </div>
    </Card>
  );
}

function StepOutputs({ run_id, in_progress }: { run_id: Id; in_progress: boolean }) {
  const step_runs = useWorkflowStepRuns(run_id, in_progress);
  const list = step_runs.data;
  return (
    <Card className="workflow-step-outputs overflow-hidden">
      <PanelHeader title="Workflow Step Outputs" caption={`Inspect the recorded output for workflow run #${run_id}`} />
      <div className="p-4">
        {list === undefined ? (
          <p className="text-sm text-slate-500">Loading step outputs...</p>
        ) : list.length === 0 ? (
          <p className="text-sm text-slate-500">No step outputs recorded for this run yet.</p>
        ) : (
          list.map((step_run, index) => (
            <div
              key={step_run.id}
              data-step-run-id={step_run.id}
              className={`py-3 ${index < list.length - 1 ? 'border-b border-slate-100' : ''}`}
            >
              <div className="flex items-center justify-between">
                <span className="text-xs font-bold text-slate-800">Step {step_run.step_order}</span>
                <StatusBadge status={step_run.status} tones={RUN_PILL_TONES} />
              </div>
              {has_text(step_run.output) ? (
                <StepOutput output={step_run.output} />
              ) : has_text(step_run.error_message) ? (
                <Card
                  as="pre"
                  {...scroll_box('Step error')}
                  look="danger"
                  small
                  className="step-error mt-2 max-h-56 overflow-y-auto whitespace-pre-wrap break-words p-3 text-[11px] text-red-700"
                >
                  {step_run.error_message}
                </Card>
              ) : (
                <p className="mt-2 text-[11px] text-slate-400">No output captured.</p>
              )}
            </div>
          ))
        )}
      </div>
    </Card>
  );
}

function WorkflowTrace({ run_id, in_progress }: { run_id: Id | null; in_progress: boolean }) {
  const executions = useWorkflowExecutionRuns(run_id, in_progress);
  const runs = run_id === null ? [] : (executions.data ?? []);
  const [chosen, set_chosen] = useState<Id | null>(null);
  const selected = keep_listed(runs, chosen);
  const events = useExecutionEvents(selected, in_progress);
  return (
    <ExecutionTracePanel
      title="Workflow Trace"
      description="Inspect the execution runs and event timeline generated by the selected workflow run."
      empty_title="No orchestration trace yet"
      empty_description="Run the workflow and select a run to inspect the planner, supervisor, and tool events behind it."
      runs={runs}
      events={selected === null ? [] : (events.data ?? [])}
      selected_run_id={selected}
      on_select_run={set_chosen}
      loading={run_id !== null && executions.data === undefined}
      refreshing={selected !== null && events.data === undefined}
    />
  );
}

/** Everything about the workflow's runs, right of the steps. */
export function WorkflowRunView({
  runs,
  selected_run_id,
  on_select_run,
}: {
  runs: readonly WorkflowRun[];
  selected_run_id: Id | null;
  on_select_run: (id: Id) => void;
}) {
  const selected = runs.find((run) => run.id === selected_run_id);
  const in_progress = selected?.status === 'running';
  return (
    <div className="flex flex-col gap-4">
      <RunHistory runs={runs} selected={selected_run_id} on_select={on_select_run} />
      {selected && <SelectedRunPanel run={selected} />}
      {selected_run_id !== null && <StepOutputs run_id={selected_run_id} in_progress={in_progress} />}
      <Card className="h-[720px] overflow-hidden">
        <WorkflowTrace run_id={selected_run_id} in_progress={in_progress} />
      </Card>
    </div>
  );
}
