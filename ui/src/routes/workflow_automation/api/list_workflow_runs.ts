import { useQuery, type QueryClient } from '@tanstack/react-query';
import { opKey, opQuery } from '@/state/queries';
import type { Id } from '@/state/records';
import { RUN_POLL_MS } from './run_polling';

/** The key of every workflow's runs. */
export const workflowRunsKey = () => opKey('list_workflow_runs');

/** The newest runs shown: a workflow run every night would otherwise list years of them. */
export const RUN_LIMIT = 20;

/** A workflow's newest runs, newest first; polled while a run is in progress. */
export const listWorkflowRunsQueryOptions = (workflow_id: Id | null, polling = false) =>
  opQuery(
    'list_workflow_runs',
    { workflow_id: workflow_id ?? '', limit: RUN_LIMIT },
    { enabled: workflow_id !== null, refetchInterval: polling ? RUN_POLL_MS : false },
  );

/** A workflow's newest runs read afresh, whatever the cache holds. */
export const fetchWorkflowRuns = (client: QueryClient, workflow_id: Id) =>
  client.fetchQuery({ ...listWorkflowRunsQueryOptions(workflow_id), staleTime: 0 });

export const useWorkflowRuns = (workflow_id: Id | null, polling: boolean) =>
  useQuery(listWorkflowRunsQueryOptions(workflow_id, polling));
