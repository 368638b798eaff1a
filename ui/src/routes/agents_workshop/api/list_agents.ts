import { useQuery, type QueryKey } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import type { Id } from '@/state/records';
import { getAgentUpdatedAtQueryOptions } from './get_agent_updated_at';

/** Every agent with the names of its tools. */
export const listAgentsQueryOptions = () => opQuery('list_agents');

export const useAgents = () => useQuery(listAgentsQueryOptions());

/** What every change of an agent makes stale: the list and the agent's time of change. */
export const agentChanged = (agent_id: Id): QueryKey[] => [
  listAgentsQueryOptions().queryKey,
  getAgentUpdatedAtQueryOptions(agent_id).queryKey,
];
