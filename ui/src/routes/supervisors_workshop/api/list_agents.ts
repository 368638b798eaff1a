import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every agent, to assign to a supervisor or pick as its verification agent. */
export const listAgentsQueryOptions = () => opQuery('list_agents');

export const useAgents = () => useQuery(listAgentsQueryOptions());
