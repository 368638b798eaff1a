import { useQuery } from '@tanstack/react-query';
import { opKey, opQuery } from '@/state/queries';
import type { Id } from '@/state/records';
import { RUN_POLL_MS } from './run_polling';

/** The key of the step runs of every workflow run. */
export const workflowStepRunsKey = () => opKey('list_workflow_step_runs');

/** What each step of a workflow run recorded; polled while the run is in progress. */
export const listWorkflowStepRunsQueryOptions = (workflow_run_id: Id, polling: boolean) =>
  opQuery('list_workflow_step_runs', { workflow_run_id }, { refetchInterval: polling ? RUN_POLL_MS : false });

export const useWorkflowStepRuns = (workflow_run_id: Id, polling: boolean) =>
  useQuery(listWorkflowStepRunsQueryOptions(workflow_run_id, polling));
