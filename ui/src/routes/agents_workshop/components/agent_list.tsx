// The agent list: a card per agent in list order, and the tile that creates one.
import { Caption } from '@/components/caption';
import { Button } from '@/components/button';
import { Icon } from '@/components/icon';
import type { Id } from '@/state/api_client';
import type { AgentInfo } from '@/state/records';
import { agent_icon } from '../agent_logic';

export interface AgentListProps {
  agents: readonly AgentInfo[];
  selectedId: Id | null;
  onSelect: (agent: AgentInfo) => void;
  onCreate: () => void;
}

export function AgentList({ agents, selectedId, onSelect, onCreate }: AgentListProps) {
  return (
    <aside className="space-y-2">
      <Caption as="h2" look="heading" tone="muted">
        Active Agents ({agents.length})
      </Caption>
      {agents.map((a) => (
        <Button
          key={a.id}
          variant="bare"
          data-agent-id={a.id}
          aria-pressed={a.id === selectedId}
          onClick={() => onSelect(a)}
          className={`flex w-full items-center gap-3 rounded-xl border-2 bg-white p-3 text-left ${a.id === selectedId ? 'border-brand-blue shadow-md' : 'border-slate-200 hover:border-slate-300'}`}
        >
          <span className="flex h-9 w-9 items-center justify-center rounded-lg bg-blue-50 text-brand-blue">
            <Icon name={agent_icon(a.domain)} size={20} />
          </span>
          <span className="min-w-0 flex-1">
            <span dir="auto" className="block truncate text-sm font-bold text-slate-800">
              {a.name}
            </span>
            <Caption as="span" look="quiet" className="block">
              {a.domain} domain
            </Caption>
          </span>
          <span className="h-2 w-2 rounded-full bg-emerald-500" />
        </Button>
      ))}
      <Button
        variant="ghost"
        icon="add"
        onClick={onCreate}
        className="w-full rounded-xl border-2 border-dashed border-slate-300 hover:border-brand-blue"
      >
        Custom Agent
      </Button>
    </aside>
  );
}
