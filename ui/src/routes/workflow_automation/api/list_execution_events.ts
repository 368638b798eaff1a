import { useQuery, useQueryClient } from '@tanstack/react-query';
import { opKey } from '@/state/queries';
import { executionEventsQuery } from '@/state/execution_events';
import type { Id } from '@/state/records';
import { RUN_POLL_MS } from './run_polling';

/** The key of the trace of every engine run. */
export const executionEventsKey = () => opKey('list_execution_events');

/** The trace of one engine run; polled while the workflow run is in progress, each poll reading
 *  only the events after the last one shown. */
export const useExecutionEvents = (run_id: Id | null, polling: boolean) => {
  const client = useQueryClient();
  return useQuery(
    executionEventsQuery(client, run_id, { enabled: run_id !== null, refetchInterval: polling ? RUN_POLL_MS : false }),
  );
};
