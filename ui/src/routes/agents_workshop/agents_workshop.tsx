// The agents workshop: the list of agents and the editor of the selected one. The editor's fields
// are a working copy, loaded on every pick, until "Save & Deploy Preamble" stores the fields
// that differ from the stored agent; picking an agent (the shown one too) asks before it drops
// them. The status line and the pre-flight report outlive a pick.
import { useState } from 'react';
import { Badge } from '@/components/badge';
import { Button } from '@/components/button';
import { SecureFooter } from '@/components/discard_dialog';
import { Card } from '@/components/card';
import { Icon } from '@/components/icon';
import { useUnsavedGuard } from '@/components/use_unsaved_guard';
import { usePickedRecord } from '@/components/workshop/use_picked_record';
import { useStatusLine } from '@/components/workshop/use_status_line';
import { useCreateAgent } from './api/create_agent';
import { useAgents } from './api/list_agents';
import { edits_of, has_unsaved, type AgentEdits } from './agent_logic';
import { AgentEditor } from './components/agent_editor';
import { AgentList } from './components/agent_list';
import { usePreflight } from './state/use_preflight';

const EMPTY: AgentEdits = { name: '', description: '', domain: '', model: '', instructions: '' };

export function AgentsWorkshop() {
  const agents = useAgents();
  const createAgent = useCreateAgent();
  const list = agents.data ?? [];
  const status = useStatusLine('Agent workbench ready.');
  const [edits, setEdits] = useState<AgentEdits>(EMPTY);
  const picked = usePickedRecord(list, (agent) => setEdits(edits_of(agent)));
  const agent = list.find((a) => a.id === picked.selectedId);
  const preflight = usePreflight(edits.instructions, status);
  const leaving = useUnsavedGuard(has_unsaved(agent, edits), {
    title: 'Discard unsaved changes?',
    text: 'This agent has edits that are not saved. Going on drops them.',
  });
  const create = () => void status.report(() => createAgent.mutateAsync({}), null, 'Failed to create an agent');

  return (
    <div className="page flex min-h-full flex-1 flex-col gap-6 overflow-y-auto p-8" data-page="AgentsWorkshop">
      <header className="flex items-start justify-between">
        <div>
          <h1 className="text-3xl font-extrabold text-slate-900">Agents Workshop</h1>
          <p className="text-sm text-slate-500">
            Configure your AI agents, assign specialized models, and manage their capabilities.
          </p>
        </div>
        <Button icon="download">Marketplace</Button>
      </header>

      <div className="grid gap-6 lg:grid-cols-3">
        <AgentList
          agents={list}
          selectedId={picked.selectedId}
          onSelect={(a) => leaving.guard(() => picked.pick(a))}
          onCreate={create}
        />
        <div className="lg:col-span-2">
          {agent ? (
            <AgentEditor
              key={picked.pickKey}
              agent={agent}
              edits={edits}
              onEdits={setEdits}
              status={status}
              preflight={preflight}
            />
          ) : (
            <Card className="flex flex-col items-center justify-center gap-2 p-12 text-center">
              <Icon name="smart_toy" size={64} className="text-slate-200" />
              <h2 className="text-lg font-bold text-slate-700">No Agent Selected</h2>
              <p className="text-sm text-slate-400">
                Select an agent from the list to manage its model configuration and capabilities.
              </p>
            </Card>
          )}
        </div>
      </div>

      <SecureFooter extra={<Badge label="Status: Optimal" tone="emerald" />} />

      {leaving.dialog}
    </div>
  );
}
