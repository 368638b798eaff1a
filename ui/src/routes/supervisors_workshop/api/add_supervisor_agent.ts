import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listSupervisorAgentsQueryOptions } from './list_supervisor_agents';
import { listSupervisorToolsQueryOptions } from './list_supervisor_tools';

/** A link changes the supervisor's agents and, through them, the tools it reaches. */
export const useAddSupervisorAgent = (supervisor_id: Id) =>
  useOpMutation('add_supervisor_agent', {
    invalidates: [
      listSupervisorAgentsQueryOptions(supervisor_id).queryKey,
      listSupervisorToolsQueryOptions(supervisor_id).queryKey,
    ],
  });
