import { useOpMutation } from '@/state/queries';
import { listWorkflowsQueryOptions } from './list_workflows';

/** Stores the whole workflow. The workflow's write queue reports a failure and keeps its fields;
 *  the list is read again either way. */
export const useUpdateWorkflow = () =>
  useOpMutation('update_workflow', { invalidates: [listWorkflowsQueryOptions().queryKey], refetchOnError: true, quiet: true });
