import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import type { Id } from '@/state/records';

/** The tools a supervisor reaches through its linked agents. */
export const listSupervisorToolsQueryOptions = (supervisor_id: Id) => opQuery('list_supervisor_tools', { supervisor_id });

export const useSupervisorTools = (supervisor_id: Id) => useQuery(listSupervisorToolsQueryOptions(supervisor_id));
