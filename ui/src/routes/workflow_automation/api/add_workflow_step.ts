import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listWorkflowStepsQueryOptions } from './list_workflow_steps';

/** Appends an empty step; the steps are read again either way. */
export const useAddWorkflowStep = (workflow_id: Id) =>
  useOpMutation('add_workflow_step', {
    invalidates: [listWorkflowStepsQueryOptions(workflow_id).queryKey],
    refetchOnError: true,
  });
