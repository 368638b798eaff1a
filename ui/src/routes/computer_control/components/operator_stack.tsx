// Who carries a desktop request: the supervisor of a desktop domain with the agents of it that
// hold the desktop tool; or, when there is none, how to link the tool.
import { Fragment } from 'react';
import { Badge } from '@/components/badge';
import { Card } from '@/components/card';
import type { ToolOwner } from '@/state/records';
import { desktop_carriers } from '../logic/presentation';

export function OperatorStack({ owners, loading }: { owners: ToolOwner[] | undefined; loading: boolean }) {
  const carriers = desktop_carriers(owners ?? []);
  return (
    <Card large className="p-6">
      <h2 className="text-lg font-black text-slate-900">Operator Stack</h2>
      {carriers.length === 0 ? (
        <Card look="dashed" className="mt-4 p-4 text-xs text-slate-500" data-no-carrier>
          {loading
            ? 'Loading the desktop supervisor...'
            : 'No supervisor can act on the desktop yet: no agent of a desktop supervisor holds the desktop tool (os_tool). Add os_tool to an agent in the Agents workshop, then assign that agent to the Desktop Supervisor in the Supervisors workshop.'}
        </Card>
      ) : (
        <div className="mt-4 flex flex-col gap-3">
          {carriers.map(({ supervisor, agents }) => (
            <Card look="sunken" key={supervisor.id} className="p-4" data-computer-supervisor={supervisor.name}>
              <div className="flex items-center justify-between gap-2">
                <h3 dir="auto" className="text-sm font-bold text-slate-900">
                  {supervisor.name}
                </h3>
                <Badge label={supervisor.domain} tone="blue" small />
              </div>
              {supervisor.description && <p className="mt-2 text-xs text-slate-600">{supervisor.description}</p>}
              <p className="mt-2 text-xs text-slate-700" data-carrier-agents>
                Desktop tool held by:{' '}
                {agents.map((agent, i) => (
                  <Fragment key={i}>
                    {i > 0 && ', '}
                    <bdi>{agent}</bdi>
                  </Fragment>
                ))}
              </p>
              <p className="mt-1 text-xs text-slate-500">Model: {supervisor.model || 'default runtime'}</p>
              <p className="text-xs text-slate-500">
                Bypass synthesizer: {supervisor.bypass_synthesizer ? 'enabled' : 'disabled'}
              </p>
            </Card>
          ))}
        </div>
      )}
    </Card>
  );
}
