// The editor of the selected agent: identity, model and tools, preamble with its pre-flight
// check, version history, and the bar that publishes and saves. It is keyed by the pick, so the
// picked version starts again with every pick.
import { Button } from '@/components/button';
import { Icon } from '@/components/icon';
import { displayed_save_state } from '@/components/save_state_badge';
import { stored_date } from '@/components/text';
import { VersionHistory } from '@/components/version_history';
import type { StatusLine } from '@/components/workshop/use_status_line';
import { useVersionPick } from '@/components/workshop/use_version_pick';
import { Card } from '@/components/card';
import type { AgentInfo } from '@/state/records';
import { useWriteState } from '@/state/use_draft';
import { has_unsaved, type AgentEdits } from '../agent_logic';
import { useAgentUpdatedAt } from '../api/get_agent_updated_at';
import { useAgentActions, useAgentQueue } from '../state/use_agent_actions';
import type { Preflight } from '../state/use_preflight';
import { AgentCapabilities } from './agent_capabilities';
import { AgentIdentity } from './agent_identity';
import { AgentPreamble } from './agent_preamble';

export interface AgentEditorProps {
  agent: AgentInfo;
  edits: AgentEdits;
  onEdits: (edits: AgentEdits) => void;
  status: StatusLine;
  preflight: Preflight;
}

export function AgentEditor({ agent, edits, onEdits, status, preflight }: AgentEditorProps) {
  const queue = useAgentQueue(agent);
  const actions = useAgentActions(agent, queue, edits, onEdits, status);
  const versions = useVersionPick('agent', agent.id);
  const updatedAt = useAgentUpdatedAt(agent.id);
  const unsaved = has_unsaved(agent, edits);
  const saveState = displayed_save_state(useWriteState(queue), unsaved);
  const edit = (patch: Partial<AgentEdits>) => onEdits({ ...edits, ...patch });
  const stamp = updatedAt.data?.updated_at;
  return (
    <Card className="space-y-5 p-6" data-testid="agent-editor">
      <AgentIdentity agent={agent} edits={edits} onEdit={edit} saveState={saveState} />
      <AgentCapabilities
        agent={agent}
        model={edits.model}
        onModel={(model) => edit({ model })}
        onLink={actions.link}
        onUnlink={actions.unlink}
      />
      <AgentPreamble
        value={edits.instructions}
        onChange={(instructions) => edit({ instructions })}
        preflight={preflight}
        status={status.text}
        unsaved={unsaved}
      />
      <VersionHistory
        versions={versions.versions}
        selectedId={versions.pickedId}
        onSelect={versions.setPickedId}
        onRollback={() => versions.pickedId !== null && actions.rollback(versions.pickedId)}
        currentLabel="Current Instructions"
        current={edits.instructions}
        snapshot={versions.snapshot}
      />
      <div className="flex items-center justify-between border-t border-slate-200 pt-4">
        <span className="flex items-center gap-1 text-xs text-slate-400">
          <Icon name="history" size={14} /> Last updated: {stamp ? `${stored_date.minutes(stamp)} UTC` : 'not recorded'}
        </span>
        <div className="flex gap-2">
          <Button variant="success" icon="publish" onClick={actions.publish}>
            Publish to Marketplace
          </Button>
          <Button variant="dark" icon="save" onClick={actions.save}>
            Save &amp; Deploy Preamble
          </Button>
        </div>
      </div>
    </Card>
  );
}
