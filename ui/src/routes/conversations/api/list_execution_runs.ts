import type { Query } from '@tanstack/react-query';
import type { ApiError, Id } from '@/state/api_client';
import type { ExecutionRun } from '@/state/records';
import { opKey, useOpQuery } from '@/state/queries';
import { REFRESH_MS } from './polling';

export const RUN_LIMIT = 10;

/** The key of a conversation's runs at every limit; without one, of every conversation's. */
export const executionRunsKey = (conversation_id?: Id) =>
  opKey('list_execution_runs', conversation_id === undefined ? undefined : { conversation_id });

export const any_running = (runs: readonly ExecutionRun[] | undefined) => runs?.some((run) => run.status === 'running') ?? false;

/** The open conversation's newest runs, polled while `live` and while one of them reads
 *  "running" (a run found running after a reload is followed to its end). */
export function useExecutionRuns(conversation_id: Id | null, live = false) {
  return useOpQuery(
    'list_execution_runs',
    { conversation_id: conversation_id ?? '', limit: RUN_LIMIT },
    {
      refetchInterval: (query: Query<ExecutionRun[], ApiError>) => (live || any_running(query.state.data) ? REFRESH_MS : false),
      staleTime: 0,
      enabled: conversation_id !== null,
    },
  );
}
