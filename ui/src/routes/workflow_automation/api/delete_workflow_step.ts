import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listWorkflowStepsQueryOptions } from './list_workflow_steps';

/** The steps are read again either way. */
export const useDeleteWorkflowStep = (workflow_id: Id) =>
  useOpMutation('delete_workflow_step', {
    invalidates: [listWorkflowStepsQueryOptions(workflow_id).queryKey],
    refetchOnError: true,
  });
