// What the user does to the shown agent. "Save & Deploy Preamble" stores the edited fields
// through the agent's write queue (only those that differ from the stored agent); linking,
// unlinking, publishing and restoring call their operation. Each writes its outcome, a failure
// with its message, into the status line; every one refetches the agents and the update time.
import { useQueryClient, type QueryKey } from '@tanstack/react-query';
import { blank_name_problem } from '@/components/workshop/workshop_text';
import { NOTHING_DONE, type StatusLine } from '@/components/workshop/use_status_line';
import { listVersionsQueryOptions } from '@/components/workshop/use_version_pick';
import type { AgentFields } from '@/state/operations';
import { invalidate } from '@/state/queries';
import type { AgentInfo, Id } from '@/state/records';
import { useWriteQueue } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';
import { changed_fields, snapshot_edits, tool_id_by_name, type AgentEdits } from '../agent_logic';
import { useAddAgentTool } from '../api/add_agent_tool';
import { agentChanged } from '../api/list_agents';
import { fetchTools } from '../api/list_tools';
import { usePublishAgentSnapshot } from '../api/publish_agent_snapshot';
import { useRemoveAgentTool } from '../api/remove_agent_tool';
import { useRestoreVersion } from '../api/restore_version';
import { useUpdateAgent } from '../api/update_agent';

export function useAgentQueue(agent: AgentInfo): WriteQueue {
  const update = useUpdateAgent(agent.id);
  return useWriteQueue(`agent:${agent.id}`, (patch) => update.mutateAsync({ agent_id: agent.id, fields: patch as AgentFields }));
}

export interface AgentActions {
  save: () => void;
  link: (toolId: Id) => void;
  unlink: (toolName: string) => void;
  publish: () => void;
  rollback: (versionId: Id) => void;
}

export function useAgentActions(
  agent: AgentInfo,
  queue: WriteQueue,
  edits: AgentEdits,
  onEdits: (edits: AgentEdits) => void,
  status: StatusLine,
): AgentActions {
  const client = useQueryClient();
  const update = useUpdateAgent(agent.id);
  const addTool = useAddAgentTool();
  const removeTool = useRemoveAgentTool();
  const publish = usePublishAgentSnapshot();
  const restore = useRestoreVersion();
  const changed = agentChanged(agent.id);
  const versions: QueryKey[] = [...changed, listVersionsQueryOptions('agent', agent.id).queryKey];
  // Whatever came of it, the agent is read again: a failure may follow a change made elsewhere.
  const attempt = (action: () => Promise<unknown>, done: string | null, failed: string, stale: QueryKey[] = changed) =>
    void status.report(action, done, failed).then(() => invalidate(client, stale));
  return {
    save: () => {
      // A blank name is refused here, in the words beside the field, and nothing is sent.
      const blank = blank_name_problem(edits.name, 'agent');
      if (blank) {
        status.set(blank);
        return;
      }
      status.set('Saving agent configuration...');
      attempt(
        () => {
          const fields = changed_fields(agent, edits);
          // A save with nothing edited still writes the record, so its time of change moves.
          if (Object.keys(fields).length > 0) return queue.store(fields);
          return queue.idle().then(() => update.mutateAsync({ agent_id: agent.id, fields: {} }));
        },
        'Agent configuration saved.',
        'Failed to save agent configuration',
      );
    },
    link: (toolId) =>
      attempt(
        () => addTool.mutateAsync({ agent_id: agent.id, tool_id: toolId }),
        'Tool assignment added.',
        'Failed to add the tool',
      ),
    unlink: (toolName) =>
      attempt(
        async () => {
          // The chip knows the tool by name: the first tool of that name is the one unlinked.
          const toolId = tool_id_by_name(await fetchTools(client), toolName);
          // A name no tool has any longer changes nothing and says nothing.
          if (toolId === undefined) return NOTHING_DONE;
          await removeTool.mutateAsync({ agent_id: agent.id, tool_id: toolId });
        },
        'Tool assignment removed.',
        'Failed to remove the tool',
      ),
    publish: () =>
      attempt(
        async () => {
          await queue.idle();
          await publish.mutateAsync({ agent_id: agent.id });
        },
        'Snapshot published.',
        'Failed to publish the snapshot',
        versions,
      ),
    rollback: (versionId) =>
      attempt(
        async () => {
          await queue.idle();
          const restored = await restore.mutateAsync({ entity_type: 'agent', entity_id: agent.id, version_id: versionId });
          // The editor shows what was restored, so that the next save keeps it.
          const fields = snapshot_edits(restored.content);
          if (fields) onEdits(fields);
          status.set(`Restored ${restored.version_tag}.`);
        },
        null,
        'Failed to restore the snapshot',
        versions,
      ),
  };
}
