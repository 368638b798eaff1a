import { useOpMutation } from '@/state/queries';
import { listAgentsQueryOptions } from './list_agents';

/** Creates an agent with the defaults; the status line shows a failure. */
export const useCreateAgent = () =>
  useOpMutation('create_agent', { invalidates: [listAgentsQueryOptions().queryKey], quiet: true });
