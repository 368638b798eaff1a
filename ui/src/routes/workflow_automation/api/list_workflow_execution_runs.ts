import { useQuery } from '@tanstack/react-query';
import { opKey, opQuery } from '@/state/queries';
import type { Id } from '@/state/records';
import { RUN_POLL_MS } from './run_polling';

/** The key of the engine runs of every workflow run. */
export const workflowExecutionRunsKey = () => opKey('list_workflow_execution_runs');

/** The engine's runs of a workflow run's steps, newest first; polled while it is in progress. */
export const listWorkflowExecutionRunsQueryOptions = (workflow_run_id: Id | null, polling: boolean) =>
  opQuery(
    'list_workflow_execution_runs',
    { workflow_run_id: workflow_run_id ?? '', limit: 10 },
    { enabled: workflow_run_id !== null, refetchInterval: polling ? RUN_POLL_MS : false },
  );

export const useWorkflowExecutionRuns = (workflow_run_id: Id | null, polling: boolean) =>
  useQuery(listWorkflowExecutionRunsQueryOptions(workflow_run_id, polling));
