import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { agentChanged } from './list_agents';

/** Stores the given fields of an agent (none: only its time of change moves). The agent's write
 *  queue and the status line show a failure. */
export const useUpdateAgent = (agent_id: Id) =>
  useOpMutation('update_agent', { invalidates: agentChanged(agent_id), quiet: true });
