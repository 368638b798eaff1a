import { useQuery } from '@tanstack/react-query';
import { opKey, opQuery } from '@/state/queries';
import type { Id } from '@/state/records';
import { RUN_POLL_MS } from './run_polling';

/** The key of the trace of every engine run. */
export const executionEventsKey = () => opKey('list_execution_events');

/** The trace of one engine run; polled while the workflow run is in progress. */
export const listExecutionEventsQueryOptions = (run_id: Id | null, polling: boolean) =>
  opQuery(
    'list_execution_events',
    { run_id: run_id ?? '' },
    { enabled: run_id !== null, refetchInterval: polling ? RUN_POLL_MS : false },
  );

export const useExecutionEvents = (run_id: Id | null, polling: boolean) =>
  useQuery(listExecutionEventsQueryOptions(run_id, polling));
