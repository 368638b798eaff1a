import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listWorkflowStepsQueryOptions } from './list_workflow_steps';

/** Stores the whole step. The step's write queue reports a failure and keeps its fields; the
 *  steps are read again either way. */
export const useUpdateWorkflowStep = (workflow_id: Id) =>
  useOpMutation('update_workflow_step', {
    invalidates: [listWorkflowStepsQueryOptions(workflow_id).queryKey],
    refetchOnError: true,
    quiet: true,
  });
