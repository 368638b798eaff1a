import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listWorkflowsQueryOptions } from './list_workflows';

/** Deletes a workflow with its steps and runs; `onDeleted` runs before the list is read again
 *  (after a failure too: the workflow may have gone meanwhile). */
export const useDeleteWorkflow = (onDeleted: (workflow_id: Id) => void) =>
  useOpMutation('delete_workflow', {
    invalidates: [listWorkflowsQueryOptions().queryKey],
    refetchOnError: true,
    onSuccess: (_answer, args) => onDeleted(args.workflow_id),
  });
