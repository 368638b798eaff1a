// What the user does to the shown agent. "Save & Deploy Preamble" stores the edited fields
// through the agent's write queue (only those that differ from the stored agent); linking,
// unlinking, publishing and restoring call their operation. Each writes its outcome, a failure
// with its message, into the status line; every one refetches the agents and the update time.
import { useQueryClient } from '@tanstack/react-query';
import { NOTHING_DONE, type StatusLine } from '@/components/workshop/use_status_line';
import { callOp, type Id } from '@/state/api_client';
import type { AgentFields, Operation } from '@/state/operations';
import { invalidate, opQuery } from '@/state/queries';
import type { AgentInfo } from '@/state/records';
import { useWriteQueue } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';
import { changed_fields, snapshot_edits, tool_id_by_name, type AgentEdits } from '../agent_logic';

export function useAgentQueue(agent: AgentInfo): WriteQueue {
  const client = useQueryClient();
  return useWriteQueue(`agent:${agent.id}`, async (patch) => {
    await callOp('update_agent', { agent_id: agent.id, fields: patch as AgentFields });
    await invalidate(client, ['list_agents']);
  });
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
  const attempt = (action: () => Promise<unknown>, done: string | null, failed: string, refresh: Operation[] = ['list_agents']) =>
    void status.report(action, done, failed).then(() => invalidate(client, [...refresh, 'get_agent_updated_at']));
  return {
    save: () => {
      status.set('Saving agent configuration...');
      attempt(
        () => {
          const fields = changed_fields(agent, edits);
          // A save with nothing edited still writes the record, so its time of change moves.
          if (Object.keys(fields).length > 0) return queue.store(fields);
          return queue.idle().then(() => callOp('update_agent', { agent_id: agent.id, fields: {} }));
        },
        'Agent configuration saved.',
        'Failed to save agent configuration',
      );
    },
    link: (toolId) =>
      attempt(
        () => callOp('add_agent_tool', { agent_id: agent.id, tool_id: toolId }),
        'Tool assignment added.',
        'Failed to add the tool',
      ),
    unlink: (toolName) =>
      attempt(
        async () => {
          // The chip knows the tool by name: the first tool of that name is the one unlinked.
          const toolId = tool_id_by_name(await client.fetchQuery(opQuery('list_tools')), toolName);
          // A name no tool has any longer changes nothing and says nothing.
          if (toolId === undefined) return NOTHING_DONE;
          await callOp('remove_agent_tool', { agent_id: agent.id, tool_id: toolId });
        },
        'Tool assignment removed.',
        'Failed to remove the tool',
      ),
    publish: () =>
      attempt(
        async () => {
          await queue.idle();
          await callOp('publish_agent_snapshot', { agent_id: agent.id });
        },
        'Snapshot published.',
        'Failed to publish the snapshot',
        ['list_agents', 'list_versions'],
      ),
    rollback: (versionId) =>
      attempt(
        async () => {
          await queue.idle();
          const restored = await callOp('restore_version', { entity_type: 'agent', entity_id: agent.id, version_id: versionId });
          // The editor shows what was restored, so that the next save keeps it.
          const fields = snapshot_edits(restored.content);
          if (fields) onEdits(fields);
          status.set(`Restored ${restored.version_tag}.`);
        },
        null,
        'Failed to restore the snapshot',
        ['list_agents', 'list_versions'],
      ),
  };
}
