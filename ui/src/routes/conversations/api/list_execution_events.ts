import { useEffect, useRef } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { Id } from '@/state/api_client';
import { executionEventsQuery } from '@/state/execution_events';
import { REFRESH_MS } from './polling';

/** The selected run's trace, in sequence order. A finished run writes no more events, so its trace
 *  is refreshed only while it runs, and read once more when it is seen to end. Each refresh reads
 *  only the events after the last one shown. */
export function useExecutionEvents(run_id: Id | null, running: boolean) {
  const client = useQueryClient();
  const query = useQuery(
    executionEventsQuery(client, run_id, {
      refetchInterval: running ? REFRESH_MS : false,
      staleTime: 0,
      enabled: run_id !== null,
    }),
  );
  const { refetch } = query;
  const was_running = useRef(running);
  useEffect(() => {
    if (was_running.current && !running && run_id !== null) void refetch();
    was_running.current = running;
  }, [running, run_id, refetch]);
  return query;
}
