// The open conversation's header: its title, what the latest decision was, the newest run's state,
// and the failure of the selected run. When the column is short the header scrolls (after the
// session deck has given way), while the chat keeps its share and the composer its whole height;
// its title, subtitle and chips stay whole while they take no more than a third of the column (a
// long failure below them is what scrolls), so that an open session deck never cuts the chips.
// Its words break only when one alone is wider than the line.
import { useLayoutEffect, useRef } from 'react';
import { Badge } from '@/components/badge';
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { is_blank } from '@/components/text';
import type { Id } from '@/state/api_client';
import type { ExecutionEvent, ExecutionRun } from '@/state/records';
import { decision_summary, header_texts, run_chip } from '../logic/header';
import { RunFailureText } from './run_failure_text';

export function ConversationHeader({
  has_conversation,
  title,
  runs,
  events,
  selected_run_id,
}: {
  has_conversation: boolean;
  title: string;
  runs: readonly ExecutionRun[];
  events: readonly ExecutionEvent[];
  selected_run_id: Id | null;
}) {
  const selected_run = runs.find((r) => r.id === selected_run_id) ?? null;
  const summary = decision_summary(events);
  const texts = header_texts(has_conversation, summary.subtitle);
  const chip = run_chip(runs[0] ?? null);
  const header = useRef<HTMLElement>(null);
  const top = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const [box, part] = [header.current, top.current];
    if (!box || !part || typeof ResizeObserver === 'undefined') return;
    // The header's least height: its top part with the header's own padding and border.
    const measure = () => {
      const style = getComputedStyle(box);
      const edges = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'] as const;
      const extra = edges.reduce((sum, edge) => sum + (parseFloat(style[edge]) || 0), 0);
      box.style.setProperty('--header-top', `${Math.ceil(part.getBoundingClientRect().height + extra)}px`);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(part);
    return () => observer.disconnect();
  }, []);
  return (
    <header
      ref={header}
      className="workspace-header custom-scrollbar max-h-[34%] min-h-[max(5.5rem,min(var(--header-top,5.5rem),34%))] shrink overflow-y-auto border-b border-slate-200 bg-white/90 px-6 py-4 wrap-break-word backdrop-blur-sm"
    >
      <div ref={top} className="mx-auto flex max-w-3xl flex-wrap items-start justify-between gap-x-4 gap-y-2">
        {/* As wide as its title needs (the subtitle wraps to whatever width it gets): the chips go
            under when both do not fit on one line. */}
        <div className="min-w-[min(18rem,100%)] flex-auto">
          <Caption className="workspace-label">{texts.label}</Caption>
          <h1 dir="auto" className="workspace-title mt-1 truncate text-lg font-black text-slate-900" title={title}>
            {title}
          </h1>
          <p className="workspace-subtitle mt-1 w-0 min-w-full text-xs leading-relaxed text-slate-500">{texts.subtitle}</p>
        </div>
        <div className="workspace-chips flex max-w-full flex-wrap items-center gap-2">
          {summary.route !== null && <Badge label={summary.route} tone="blue" />}
          {summary.mode !== null && <Badge label={summary.mode} tone="violet" />}
          <Badge label={chip.label} tone={chip.tone} />
        </div>
      </div>
      {selected_run && !is_blank(selected_run.error_message) && (
        <Card look="danger" className="run-failure mx-auto mt-4 flex max-w-3xl items-start gap-3 px-4 py-3">
          <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-red-600 text-xs font-bold text-white">
            !
          </span>
          <div className="min-w-0 flex-1">
            <Caption as="div" look="label" tone="red">
              Latest Run Failed
            </Caption>
            {/* A long failure (the model-server guide) scrolls inside the banner. */}
            <RunFailureText text={selected_run.error_message!} />
          </div>
        </Card>
      )}
    </header>
  );
}
