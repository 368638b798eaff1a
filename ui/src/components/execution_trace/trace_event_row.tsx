// One event of the timeline as a card, and the small pieces the trace panel shares with it.
// Status badges are the kit's: the run status colours are the trace's too.
import { ReplyText } from '../reply_text';
import { StatusBadge } from '@/components/badge';
import { humanize_label } from '@/components/labels';
import { is_blank, stored_date } from '@/components/text';
import {
  pretty_trace_details,
  trace_details_title,
  trace_event_label,
  trace_event_phase,
  type TraceEvent,
} from './trace_classification';
import { Button } from '../button';
import { Caption } from '../caption';

export function TraceChip({ label }: { label: string }) {
  return (
    <span className="trace-chip inline-flex items-center rounded-full border border-slate-200 bg-slate-100 px-2 py-0.5 text-[10px] font-semibold text-slate-600">
      {label}
    </span>
  );
}

export function TraceTextBlock({ title, body }: { title: string; body: string }) {
  return (
    <div className="trace-text-block rounded-xl border border-slate-200 bg-white p-3">
      <Caption>{title}</Caption>
      <div className="trace-text mt-1 whitespace-pre-wrap break-words font-mono text-[11px] text-slate-700">
        <ReplyText text={body} />
      </div>
    </div>
  );
}

export function TraceEventRow({
  event,
  expanded,
  on_toggle,
}: {
  event: TraceEvent;
  expanded: boolean;
  on_toggle: (id: string) => void;
}) {
  const shown = (text: string | null): text is string => !is_blank(text);
  return (
    <div
      className="trace-event rounded-xl border border-slate-200 bg-white p-3 shadow-sm"
      data-event-type={event.event_type}
      data-event-id={event.id}
    >
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="trace-event-label text-xs font-bold uppercase text-slate-800">
            {trace_event_label(event.event_type, event.status)}
          </div>
          <div className="text-xs text-slate-500">
            Step {String(event.sequence)} • {stored_date.time(event.created_at)}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <TraceChip label={trace_event_phase(event)} />
          <StatusBadge status={event.status} />
        </div>
      </div>
      {(shown(event.domain) || shown(event.tool_name) || shown(event.model)) && (
        <div className="mt-2 flex flex-wrap gap-1">
          {shown(event.domain) && <TraceChip label={humanize_label(event.domain)} />}
          {shown(event.tool_name) && <TraceChip label={`Tool: ${event.tool_name}`} />}
          {shown(event.model) && <TraceChip label={event.model} />}
        </div>
      )}
      {shown(event.step_text) && (
        <div className="mt-2">
          <TraceTextBlock title="Step" body={event.step_text} />
        </div>
      )}
      {shown(event.message) && (
        <div className="mt-2">
          <TraceTextBlock title="Message" body={event.message} />
        </div>
      )}
      {shown(event.details) && (
        <div className="mt-2">
          <Button
            variant="bare"
            className="trace-details-toggle inline-flex items-center gap-1 rounded-lg border border-slate-200 bg-slate-50 px-2 py-1 text-[11px] font-semibold text-slate-600 hover:border-slate-300 hover:bg-white"
            onClick={() => on_toggle(event.id)}
          >
            <span className="material-icons" style={{ fontSize: 16, color: '#64748b' }}>
              {expanded ? 'expand_less' : 'expand_more'}
            </span>
            {expanded ? 'Hide Raw Details' : 'Show Raw Details'}
          </Button>
          {expanded && (
            <div className="mt-2">
              <TraceTextBlock title={trace_details_title(event)} body={pretty_trace_details(event.details)} />
            </div>
          )}
        </div>
      )}
    </div>
  );
}
