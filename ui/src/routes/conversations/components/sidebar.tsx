// The conversation column: start a conversation, open or delete one, and the GPU load.
import { Icon } from '@/components/icon';
import type { Id } from '@/state/api_client';
import type { Conversation } from '@/state/records';
import { useOpQuery } from '@/state/queries';
import { Spinner } from '@/components/spinner';
import { Button } from '@/components/button';

export interface SidebarProps {
  conversations: readonly Conversation[];
  selected_conversation: Id | null;
  on_select: (id: Id) => void;
  on_new: () => void;
  /** `was_selected`: the row was the selection when drawn; `fallback`: the first other row. */
  on_delete: (id: Id, was_selected: boolean, fallback: Id | null) => void;
}

function GpuPanel() {
  const gpu = useOpQuery('get_gpu_utilization', undefined, { refetchInterval: 5000, staleTime: 0, meta: { quiet: true } });
  return (
    <div className="gpu-panel rounded-xl border border-slate-200 bg-white p-3">
      {!gpu.data ? (
        <div className="flex justify-center">
          <Spinner className="text-blue-500" />
        </div>
      ) : (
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
      )}
    </div>
  );
}

export function Sidebar({ conversations, selected_conversation, on_select, on_new, on_delete }: SidebarProps) {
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
      <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto px-3">
        {conversations.length > 0 && (
          <>
            <div className="px-2 pb-2 text-[10px] font-bold uppercase tracking-[0.2em] text-slate-400">Recent History</div>
            <div className="flex flex-col gap-1">
              {conversations.map((c) => {
                const selected = c.id === selected_conversation;
                const fallback = conversations.find((other) => other.id !== c.id)?.id ?? null;
                return (
                  <div
                    key={c.id}
                    data-conversation-id={c.id}
                    aria-current={selected ? 'true' : undefined}
                    className={`conversation-row flex items-center gap-2 rounded-xl border px-2 py-2 ${
                      selected
                        ? 'border-blue-100 bg-blue-50 text-blue-700'
                        : 'border-transparent text-slate-600 hover:bg-slate-50'
                    }`}
                  >
                    <Button
                      variant="bare"
                      className="flex min-w-0 flex-1 items-center gap-2 text-left"
                      onClick={() => on_select(c.id)}
                    >
                      <Icon name="chat_bubble" size={20} />
                      <span className="conversation-title truncate text-xs font-semibold">{c.title}</span>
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
