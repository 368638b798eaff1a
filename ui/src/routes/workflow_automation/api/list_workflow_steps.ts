import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import type { Id } from '@/state/records';

/** A workflow's steps in their order; none is asked while no workflow is selected. */
export const listWorkflowStepsQueryOptions = (workflow_id: Id | null) =>
  opQuery('list_workflow_steps', { workflow_id: workflow_id ?? '' }, { enabled: workflow_id !== null });

export const useWorkflowSteps = (workflow_id: Id | null) => useQuery(listWorkflowStepsQueryOptions(workflow_id));
