import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import type { Id } from '@/state/records';
import { RUN_POLL_MS } from './run_polling';

/** What each step of a workflow run recorded; polled while the run is in progress. */
export const listWorkflowStepRunsQueryOptions = (workflow_run_id: Id, polling: boolean) =>
  opQuery('list_workflow_step_runs', { workflow_run_id }, { refetchInterval: polling ? RUN_POLL_MS : false });

export const useWorkflowStepRuns = (workflow_run_id: Id, polling: boolean) =>
  useQuery(listWorkflowStepRunsQueryOptions(workflow_run_id, polling));
