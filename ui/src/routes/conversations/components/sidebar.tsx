// The conversation column: start a conversation, open or delete one, and the GPU load. The list
// draws only the rows in view (a long history would otherwise put every row in the page and make
// every frame lay out and paint them all); the selected row is scrolled into view when the
// selection or its place in the list changes.
import { Card } from '@/components/card';
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type FocusEvent } from 'react';
import { useVirtualizer, type Range } from '@tanstack/react-virtual';
import { Icon } from '@/components/icon';
import type { Id } from '@/state/api_client';
import type { Conversation } from '@/state/records';
import { Spinner } from '@/components/spinner';
import { Button } from '@/components/button';
import { useOnScreen } from '@/components/use_on_screen';
import { useGpuUtilization } from '../api/get_gpu_utilization';
import { drawn_rows } from '../logic/conversation_list';
import { Caption } from '@/components/caption';

export interface SidebarProps {
  conversations: readonly Conversation[];
  selected_conversation: Id | null;
  on_select: (id: Id) => void;
  on_new: () => void;
  /** `was_selected`: the row was the selection when drawn; `fallback`: the first other row. */
  on_delete: (id: Id, was_selected: boolean, fallback: Id | null) => void;
}

function GpuPanel() {
  const panel = useRef<HTMLDivElement>(null);
  const gpu = useGpuUtilization(useOnScreen(panel));
  return (
    <div ref={panel}>
      <Card look="flat" small className="gpu-panel p-3">
        {gpu.isError ? (
          <div className="gpu-unavailable text-center text-[10px] font-bold uppercase text-slate-400" title={gpu.error.message}>
            GPU load not available
          </div>
        ) : gpu.data ? (
          <>
            <div className="flex items-center justify-between">
              <span className="gpu-label text-[10px] font-bold uppercase text-slate-500">{gpu.data.label}</span>
              <span className="gpu-percent font-mono text-[10px] font-bold text-blue-600">{gpu.data.percent}%</span>
            </div>
            <div className="mt-2 h-1.5 w-full overflow-hidden rounded-full bg-slate-100">
              <div
                className="h-full rounded-full bg-blue-600 transition-all duration-500"
                style={{ width: `${gpu.data.percent}%` }}
              />
            </div>
          </>
        ) : (
          <div className="flex justify-center">
            <Spinner className="text-blue-500" />
          </div>
        )}
      </Card>
    </div>
  );
}

/** A row's height as drawn (every row is one line; each drawn row is measured) and the gap
 *  between rows, in px. */
const ROW_HEIGHT = 51;
const ROW_GAP = 4;
const row_height = () => ROW_HEIGHT;

interface RowProps {
  conversation: Conversation;
  selected: boolean;
  fallback: Id | null;
  top: number;
  index: number;
  measure: (row: HTMLDivElement | null) => void;
  on_select: (id: Id) => void;
  on_delete: SidebarProps['on_delete'];
}

function ConversationRow({ conversation: c, selected, fallback, top, index, measure, on_select, on_delete }: RowProps) {
  return (
    <div
      ref={measure}
      data-conversation-id={c.id}
      data-index={index}
      aria-current={selected ? 'true' : undefined}
      style={{ top }}
      className={`conversation-row absolute inset-x-0 flex items-center gap-2 rounded-xl border px-2 py-2 ${
        selected ? 'border-blue-100 bg-blue-50 text-blue-700' : 'border-transparent text-slate-600 hover:bg-slate-50'
      }`}
    >
      <Button variant="bare" className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={() => on_select(c.id)}>
        <Icon name="chat_bubble" size={20} />
        <span dir="auto" className="conversation-title truncate text-xs font-semibold">
          {c.title}
        </span>
      </Button>
      <Button
        variant="bare"
        title="Delete conversation"
        onClick={() => on_delete(c.id, selected, fallback)}
        className="rounded p-1 text-slate-400 hover:text-red-500"
      >
        <Icon name="delete" size={18} />
      </Button>
    </div>
  );
}

function index_in(conversations: readonly Conversation[], id: Id | null): number {
  return id === null ? -1 : conversations.findIndex((c) => c.id === id);
}

/** The conversation of the row that holds `node`, if any. */
function row_id(node: EventTarget | null): Id | null {
  return node instanceof Element ? (node.closest<HTMLElement>('[data-conversation-id]')?.dataset.conversationId ?? null) : null;
}

export function Sidebar({ conversations, selected_conversation, on_select, on_new, on_delete }: SidebarProps) {
  const scroll = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The list starts below its heading inside the scrolling area.
  const [list_top, set_list_top] = useState(0);
  const [focused, set_focused] = useState<Id | null>(null);

  // Looked up when the list or the row changes; the selected and focused rows are most often
  // near the top, and a long list is searched from there.
  const selected_index = useMemo(() => index_in(conversations, selected_conversation), [conversations, selected_conversation]);
  const focused_at = useMemo(() => index_in(conversations, focused), [conversations, focused]);
  const focused_index = focused_at < 0 ? null : focused_at;

  const rows_to_draw = useCallback((range: Range) => drawn_rows(range, focused_index), [focused_index]);
  const virtualizer = useVirtualizer({
    count: conversations.length,
    getScrollElement: () => scroll.current,
    estimateSize: row_height,
    gap: ROW_GAP,
    overscan: 8,
    scrollMargin: list_top,
    rangeExtractor: rows_to_draw,
  });

  const has_rows = conversations.length > 0;
  useLayoutEffect(() => {
    if (has_rows && list.current) set_list_top(list.current.offsetTop);
  }, [has_rows]);

  useLayoutEffect(() => {
    if (selected_index >= 0) virtualizer.scrollToIndex(selected_index, { align: 'auto' });
  }, [selected_conversation, selected_index, list_top, virtualizer]);

  const on_focus = (event: FocusEvent) => set_focused(row_id(event.target));
  const on_blur = (event: FocusEvent) => {
    if (row_id(event.relatedTarget) === null) set_focused(null);
  };

  const first = conversations[0]?.id ?? null;
  const second = conversations[1]?.id ?? null;
  return (
    <aside className="conversation-sidebar flex w-72 shrink-0 flex-col border-r border-slate-200 bg-white">
      <div className="p-4">
        <Button
          variant="bare"
          onClick={on_new}
          className="new-conversation flex w-full items-center justify-center gap-2 rounded-xl bg-blue-600 px-4 py-3 text-xs font-semibold text-white shadow-md hover:bg-blue-700"
        >
          <Icon name="add" size={20} colour="#ffffff" />
          New Conversation
        </Button>
      </div>
      <div ref={scroll} className="conversation-list custom-scrollbar relative min-h-0 flex-1 overflow-y-auto px-3">
        {has_rows && (
          <>
            <Caption className="px-2 pb-2">Recent History</Caption>
            <div
              ref={list}
              className="relative"
              style={{ height: virtualizer.getTotalSize() }}
              onFocus={on_focus}
              onBlur={on_blur}
            >
              {virtualizer.getVirtualItems().map((row) => {
                const c = conversations[row.index];
                return (
                  <ConversationRow
                    key={c.id}
                    conversation={c}
                    index={row.index}
                    selected={c.id === selected_conversation}
                    fallback={c.id === first ? second : first}
                    top={row.start - list_top}
                    measure={virtualizer.measureElement}
                    on_select={on_select}
                    on_delete={on_delete}
                  />
                );
              })}
            </div>
          </>
        )}
      </div>
      <div className="border-t border-slate-200 bg-slate-50 p-3">
        <GpuPanel />
      </div>
    </aside>
  );
}
