// Which agents a supervisor may use: one tile per agent, linked ones blue; the button adds or
// removes the supervisor_agents row at once and the links are read back from storage.
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';
import { Icon } from '@/components/icon';
import { MetricTile } from '@/components/metric_tile';
import { Button } from '@/components/button';
import { Badge } from '@/components/badge';
import { useAddSupervisorAgent } from '../api/add_supervisor_agent';
import { useAgents } from '../api/list_agents';
import { useSupervisorAgents } from '../api/list_supervisor_agents';
import { useRemoveSupervisorAgent } from '../api/remove_supervisor_agent';

export function AgentAssignments({ supervisorId }: { supervisorId: string }) {
  const all = useAgents();
  const linked = useSupervisorAgents(supervisorId);
  const add = useAddSupervisorAgent(supervisorId);
  const remove = useRemoveSupervisorAgent(supervisorId);
  const header = (
    <div className="flex items-center justify-between">
      <Caption as="h3" size="md">
        Fleet Assignments
      </Caption>
      <Badge label="Managed Node Cluster" small />
    </div>
  );
  if (!all.data || !linked.data) {
    return (
      <div className="space-y-4">
        {header}
        <p className="text-sm text-slate-400">Synchronizing fleet data...</p>
      </div>
    );
  }
  const linkedIds = new Set(linked.data.map((a) => a.id));
  const assigned = linked.data.length;
  const available = all.data.length;
  const pending = add.isPending || remove.isPending;
  return (
    <div className="space-y-4" data-agent-assignments="">
      {header}
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <MetricTile label="Assigned" value={String(assigned)} tone="blue" />
        <MetricTile label="Available" value={String(available)} tone="slate" />
        <MetricTile label="Unassigned" value={String(Math.max(0, available - assigned))} tone="emerald" />
      </div>
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        {all.data.map((agent) => {
          const on = linkedIds.has(agent.id);
          return (
            <Card
              key={agent.id}
              data-agent-tile={agent.name}
              data-linked={on ? 'true' : 'false'}
              look={on ? 'info' : 'flat'}
              className={`flex items-center justify-between p-5 transition-all duration-300 ${on ? 'shadow-soft' : 'hover:border-slate-300'}`}
            >
              <div className="flex min-w-0 items-center gap-4">
                <div
                  className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl ${on ? 'bg-brand-blue text-white' : 'bg-slate-100 text-slate-400'}`}
                >
                  <Icon name={on ? 'verified' : 'smart_toy'} size={20} />
                </div>
                <div className="min-w-0">
                  <p dir="auto" className="truncate text-sm font-black text-slate-900">
                    {agent.name}
                  </p>
                  <Caption look="label" className="truncate">
                    Domain: {agent.domain}
                  </Caption>
                </div>
              </div>
              <Button
                variant="bare"
                aria-label={on ? `Unassign ${agent.name}` : `Assign ${agent.name}`}
                disabled={pending}
                onClick={(e) => {
                  e.stopPropagation();
                  const args = { supervisor_id: supervisorId, agent_id: agent.id };
                  if (on) remove.mutate(args);
                  else add.mutate(args);
                }}
                className={
                  'flex h-8 w-8 items-center justify-center rounded-lg transition-all disabled:opacity-50 ' +
                  (on
                    ? 'text-brand-blue hover:bg-white hover:shadow-sm'
                    : 'text-slate-300 hover:text-slate-600 hover:bg-slate-100')
                }
              >
                <Icon name={on ? 'remove_circle' : 'add_circle'} size={20} />
              </Button>
            </Card>
          );
        })}
      </div>
    </div>
  );
}
