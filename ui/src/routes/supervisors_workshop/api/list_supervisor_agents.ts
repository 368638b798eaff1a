import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import type { Id } from '@/state/records';

/** The agents linked to one supervisor. */
export const listSupervisorAgentsQueryOptions = (supervisor_id: Id) => opQuery('list_supervisor_agents', { supervisor_id });

export const useSupervisorAgents = (supervisor_id: Id) => useQuery(listSupervisorAgentsQueryOptions(supervisor_id));
