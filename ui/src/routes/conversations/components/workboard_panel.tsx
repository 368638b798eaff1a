// The Workboard: the conversation's work items as cards with their status, latest run and actions.
import { ReplyText } from '@/components/reply_text';
import { Icon } from '@/components/icon';
import { humanize_label } from '@/components/labels';
import { is_blank } from '@/components/text';
import type { Id } from '@/state/api_client';
import type { WorkItem } from '@/state/records';
import { BOARD_STATUSES, latest_run_facts, parse_runtime_metadata, WORK_ITEM_STATUS_TONES } from '../logic/workboard';
import { Button } from '@/components/button';
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';
import { Badge, StatusBadge } from '@/components/badge';

export function WorkItemStatusBadge({ status }: { status: string }) {
  return <StatusBadge status={status} tones={WORK_ITEM_STATUS_TONES} name="work-item-status" />;
}

export interface WorkItemActions {
  /** The active work item's id. */
  selected_id: Id | null;
  /** Work items whose run job is under way. */
  running: ReadonlySet<Id>;
  /** A chat message is being answered. */
  is_sending: boolean;
  on_open_session: (item: WorkItem) => void;
  on_use_in_composer: (item: WorkItem) => void;
  on_run: (item: WorkItem) => void;
  on_set_status: (item: WorkItem, status: string) => void;
}

export function WorkItemCard({ item, actions }: { item: WorkItem; actions: WorkItemActions }) {
  const active = actions.selected_id === item.id;
  const meta = parse_runtime_metadata(item.metadata_json);
  const facts = latest_run_facts(meta);
  const busy = actions.is_sending || actions.running.has(item.id);
  return (
    <Card
      data-work-item={item.id}
      look={active ? 'violet' : 'sunken'}
      className={`work-item-card space-y-3 px-4 py-3 transition-all ${active ? 'shadow-sm' : ''}`}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div dir="auto" className="work-item-title truncate text-sm font-black text-slate-900">
            {item.title}
          </div>
          {!is_blank(item.brief) && <div className="line-clamp-2 text-xs text-slate-500">{item.brief}</div>}
        </div>
        <WorkItemStatusBadge status={item.status} />
      </div>
      <div className="flex flex-wrap gap-2">
        <Badge label={humanize_label(item.surface_kind)} small />
        {!is_blank(item.assigned_domain) && <Badge label={humanize_label(item.assigned_domain!)} small />}
      </div>
      {meta && meta.latest_run_id !== undefined && (
        <Card look="flat" small className="latest-run space-y-1.5 px-3 py-2">
          <div className="flex items-center justify-between gap-2">
            <Caption as="span">Latest Run</Caption>
            {!is_blank(meta.latest_run_status) && (
              <Caption as="span" look="label" tone="muted">
                {humanize_label(meta.latest_run_status!)}
              </Caption>
            )}
          </div>
          {!is_blank(meta.latest_response_excerpt) && (
            <div className="line-clamp-3 text-xs text-slate-600">
              <ReplyText text={meta.latest_response_excerpt!} />
            </div>
          )}
          <div className="flex flex-wrap gap-x-3 gap-y-1 text-[10px] text-slate-400">
            {facts.map((fact, i) => (
              <span key={i}>{fact}</span>
            ))}
          </div>
        </Card>
      )}
      <div className="flex flex-wrap gap-1.5">
        <Button variant="chip" tone="violet" selected={active} onClick={() => actions.on_open_session(item)}>
          <Icon name="visibility" size={14} />
          {active ? 'Session Open' : 'Open Session'}
        </Button>
        <Button variant="chip" onClick={() => actions.on_use_in_composer(item)}>
          <Icon name="play_arrow" size={14} />
          Use in Composer
        </Button>
        <Button variant="chip" selected disabled={busy} onClick={() => actions.on_run(item)}>
          <Icon name={busy ? 'hourglass_top' : 'smart_toy'} size={14} />
          {busy ? 'Running' : 'Run Now'}
        </Button>
        {BOARD_STATUSES.map((status) => (
          <Button
            variant="chip"
            tone="emerald"
            selected={status === item.status}
            key={status}
            data-set-status={status}
            onClick={() => actions.on_set_status(item, status)}
          >
            {humanize_label(status)}
          </Button>
        ))}
      </div>
    </Card>
  );
}

export function WorkboardPanel({ work_items, actions }: { work_items: WorkItem[]; actions: WorkItemActions }) {
  return (
    <section className="workboard-panel space-y-3 border-b border-l border-slate-200 bg-white/95 px-4 py-4 backdrop-blur-sm">
      <div>
        <Caption>Workboard</Caption>
        <h2 className="mt-1 text-sm font-bold text-slate-900">
          Explicit work items for humans and agents to coordinate through.
        </h2>
      </div>
      {work_items.length === 0 ? (
        <Card look="dashed" className="px-4 py-3 text-xs text-slate-500">
          No work items yet. Create one from an artifact surface to turn a prompt into a tracked unit of work.
        </Card>
      ) : (
        <div className="custom-scrollbar max-h-72 space-y-2 overflow-y-auto">
          {work_items.map((item) => (
            <WorkItemCard key={item.id} item={item} actions={actions} />
          ))}
        </div>
      )}
    </section>
  );
}
