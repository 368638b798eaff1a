import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every saved workflow. */
export const listWorkflowsQueryOptions = () => opQuery('list_workflows');

export const useWorkflows = () => useQuery(listWorkflowsQueryOptions());
