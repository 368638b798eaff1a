import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listWorkflowsQueryOptions } from './list_workflows';

/** Creates a workflow with the defaults; `onCreated` learns its id. */
export const useCreateWorkflow = (onCreated: (workflow_id: Id) => void) =>
  useOpMutation('create_workflow', {
    invalidates: [listWorkflowsQueryOptions().queryKey],
    onSuccess: (created) => onCreated(created.workflow_id),
  });
