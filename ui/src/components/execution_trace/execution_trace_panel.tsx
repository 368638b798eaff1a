// The recorded runs and the filterable timeline of the selected run. A view only: the caller
// loads runs and events and owns the run selection; the panel keeps its filter and open rows.
import { memo, useState } from 'react';
import { without_context_markers } from '@/components/context_markers';
import { is_blank, stored_date } from '@/components/text';
import {
  filter_trace_events,
  toggle_event_id,
  trace_filter_counts,
  type TraceEvent,
  type TraceRun,
} from './trace_classification';
import { StatusBadge } from '@/components/badge';
import { TraceEventRow, TraceTextBlock } from './trace_event_row';
import { Button } from '../button';
import { Card } from '../card';
import { Caption } from '../caption';

export interface ExecutionTracePanelProps {
  title: string;
  description: string;
  empty_title: string;
  empty_description: string;
  runs: readonly TraceRun[];
  /** The selected run's events, in sequence order. */
  events: readonly TraceEvent[];
  selected_run_id: string | null;
  on_select_run: (run_id: string) => void;
  /** No list of runs has been delivered yet. */
  loading: boolean;
  /** No list of events has been delivered yet. */
  refreshing: boolean;
}

function TraceLoader() {
  return (
    <div className="trace-loader flex items-center justify-center gap-2 rounded-xl bg-white p-4 text-xs text-slate-500">
      {/* The text says it; the ring is decoration, not a second status on pages that have their own. */}
      <span aria-hidden="true" className="h-4 w-4 animate-spin rounded-full border-2 border-blue-500 border-t-transparent" />
      Loading trace data...
    </div>
  );
}

function EmptyTraceState({ title, description }: { title: string; description: string }) {
  return (
    <Card look="dashed" className="trace-empty flex flex-col items-center p-6 text-center">
      <div className="mb-3 flex h-12 w-12 items-center justify-center rounded-xl bg-slate-100">
        <span className="material-icons" style={{ fontSize: 24, color: '#94a3b8' }}>
          query_stats
        </span>
      </div>
      <h4 className="text-sm font-bold text-slate-800">{title}</h4>
      <p className="mt-1 text-xs text-slate-500">{description}</p>
    </Card>
  );
}

function TraceMetaRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-slate-200 bg-white px-3 py-2">
      <Caption>{label}</Caption>
      <div className="break-all text-xs font-semibold text-slate-800">{value}</div>
    </div>
  );
}

export const ExecutionTracePanel = memo(function ExecutionTracePanel(props: ExecutionTracePanelProps) {
  const [active_filter, set_active_filter] = useState<string>('all');
  const [expanded_event_ids, set_expanded_event_ids] = useState<string[]>([]);
  const { runs, events, selected_run_id } = props;
  const selected = runs.find((run) => run.id === selected_run_id) ?? null;
  const toggle = (id: string) => set_expanded_event_ids((ids) => toggle_event_id(ids, id));

  let body;
  if (runs.length === 0) {
    body = props.loading ? <TraceLoader /> : <EmptyTraceState title={props.empty_title} description={props.empty_description} />;
  } else {
    const visible = filter_trace_events(events, active_filter);
    body = (
      <>
        <Caption>Recent Runs</Caption>
        {runs.map((run) => {
          const is_selected = run.id === selected_run_id;
          return (
            <Button
              variant="bare"
              key={run.id}
              data-run-id={run.id}
              aria-pressed={is_selected}
              className={`trace-run flex w-full items-start justify-between gap-2 rounded-xl border p-3 text-left ${
                is_selected ? 'border-blue-300 bg-blue-50 shadow' : 'border-slate-200 bg-white hover:border-slate-300'
              }`}
              onClick={() => props.on_select_run(run.id)}
            >
              <div className="min-w-0">
                <div className="line-clamp-2 text-xs font-bold text-slate-800">{without_context_markers(run.user_query)}</div>
                <div className="mt-1 text-xs text-slate-500">{stored_date.minutes(run.started_at)}</div>
              </div>
              <StatusBadge status={run.status} />
            </Button>
          );
        })}
        {selected && (
          <>
            <div className="trace-selected-run rounded-2xl bg-slate-50 p-3">
              <div className="flex items-start justify-between gap-2">
                <div className="min-w-0">
                  <Caption>Selected Run</Caption>
                  <h4 className="break-all text-sm font-bold text-slate-900">Run #{selected.id}</h4>
                </div>
                <StatusBadge status={selected.status} />
              </div>
              <div className="mt-2 grid grid-cols-1 gap-2">
                <TraceMetaRow label="Started" value={stored_date.seconds(selected.started_at)} />
                <TraceMetaRow
                  label="Finished"
                  value={selected.finished_at === null ? 'In progress' : stored_date.seconds(selected.finished_at)}
                />
              </div>
              {!is_blank(selected.final_response) ? (
                <div className="mt-2">
                  <TraceTextBlock title="Final Response" body={selected.final_response!} />
                </div>
              ) : !is_blank(selected.error_message) ? (
                <div className="mt-2">
                  <TraceTextBlock title="Failure" body={selected.error_message!} />
                </div>
              ) : null}
            </div>
            <div className="flex items-center justify-between">
              <Caption as="span">Execution Timeline</Caption>
              {props.refreshing && <span className="text-[10px] text-slate-400">Refreshing...</span>}
            </div>
            <div className="flex flex-wrap gap-1">
              {trace_filter_counts(events).map((chip) => (
                <Button
                  variant="bare"
                  key={chip.key}
                  data-filter={chip.key}
                  aria-pressed={chip.key === active_filter}
                  className={`trace-filter rounded-full border px-2 py-1 text-[10px] font-bold uppercase tracking-widest ${
                    chip.key === active_filter
                      ? 'border-blue-300 bg-blue-50 text-blue-700'
                      : 'border-slate-200 bg-white text-slate-500 hover:border-slate-300'
                  }`}
                  onClick={() => set_active_filter(chip.key)}
                >
                  {chip.label} ({chip.count})
                </Button>
              ))}
            </div>
            {props.refreshing && events.length === 0 ? (
              <TraceLoader />
            ) : visible.length === 0 ? (
              <div className="rounded-xl border border-dashed border-slate-300 p-4 text-center text-xs text-slate-500">
                No execution events match the current filter.
              </div>
            ) : (
              <div className="flex flex-col gap-2">
                {visible.map((event) => (
                  <TraceEventRow
                    key={event.id}
                    event={event}
                    expanded={expanded_event_ids.includes(event.id)}
                    on_toggle={toggle}
                  />
                ))}
              </div>
            )}
          </>
        )}
      </>
    );
  }

  return (
    <section className="execution-trace flex h-full min-h-0 flex-col border-l border-slate-200 bg-white">
      <header className="border-b border-slate-200 bg-slate-50 px-4 py-3">
        <div className="flex items-center gap-2">
          <span className="material-icons" style={{ fontSize: 18, color: '#2563eb' }}>
            timeline
          </span>
          <h3 className="text-sm font-bold uppercase text-slate-800">{props.title}</h3>
        </div>
        <p className="mt-1 text-xs text-slate-500">{props.description}</p>
      </header>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">{body}</div>
    </section>
  );
});
