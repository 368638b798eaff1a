// A run's trace grows at its end only, so a poll asks for the events after the last one the page
// has and appends them: a long run's poll costs what is new, not the whole trace again.
import { queryOptions, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { callOp, type ApiError } from './api_client';
import { opKey, type OpQueryExtras } from './queries';
import type { ExecutionEvent, Id } from './records';

/** The events after the cached ones appended to them; the cached array itself when none came. */
export function appendEvents(cached: ExecutionEvent[] | undefined, fresh: ExecutionEvent[]): ExecutionEvent[] {
  if (!cached || cached.length === 0) return fresh;
  return fresh.length === 0 ? cached : [...cached, ...fresh];
}

/** The options of one run's trace query: the first load reads it whole, every later one appends. */
export function executionEventsQuery(
  client: QueryClient,
  run_id: Id | null,
  extras: OpQueryExtras<'list_execution_events'> = {},
) {
  const queryKey: QueryKey = opKey('list_execution_events', { run_id: run_id ?? '' });
  return queryOptions<ExecutionEvent[], ApiError, ExecutionEvent[], QueryKey>({
    ...extras,
    queryKey,
    queryFn: async () => {
      const cached = client.getQueryData<ExecutionEvent[]>(queryKey);
      const last = cached?.at(-1);
      const fresh = await callOp(
        'list_execution_events',
        last ? { run_id: run_id ?? '', after: last.id } : { run_id: run_id ?? '' },
      );
      return appendEvents(cached, fresh);
    },
  });
}
