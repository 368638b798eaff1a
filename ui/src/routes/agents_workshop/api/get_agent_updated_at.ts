import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import type { Id } from '@/state/records';

/** When the agent was last changed; the editor says "not recorded" when it cannot tell. */
export const getAgentUpdatedAtQueryOptions = (agent_id: Id) =>
  opQuery('get_agent_updated_at', { agent_id }, { meta: { quiet: true } });

export const useAgentUpdatedAt = (agent_id: Id) => useQuery(getAgentUpdatedAtQueryOptions(agent_id));
