// The trace of the open conversation: its runs, and the events of the selected run (polled while
// that run reads "running"). The selection follows the run followed_run names; the run list is
// compared by value, so an unchanged reload does not move it.
import { useEffect, useRef } from 'react';
import type { Id } from '@/state/api_client';
import type { ExecutionRun } from '@/state/records';
import { useExecutionEvents } from '../api/list_execution_events';
import { list_of } from '../api/polling';
import { followed_run, type AwaitedRun } from './workspace_state';

export function useRunTrace(
  conversation: Id | null,
  runs_query: { data: ExecutionRun[] | undefined; dataUpdatedAt: number },
  selected: Id | null,
  awaited: AwaitedRun | null,
  select_run: (id: Id | null) => void,
) {
  const runs = list_of(runs_query, conversation !== null);
  const selected_running = runs.list.some((run) => run.id === selected && run.status === 'running');
  const events = list_of(useExecutionEvents(selected, selected_running), selected !== null);

  const run_ids = runs.list.map((r) => r.id).join(',');
  const runs_now = useRef(runs.list);
  runs_now.current = runs.list;
  const listed_at = conversation === null ? 0 : runs_query.dataUpdatedAt;
  useEffect(() => {
    const next = followed_run(runs_now.current, selected, awaited, listed_at);
    if (next !== selected) select_run(next);
  }, [run_ids, listed_at, selected, awaited, select_run]);
  return { runs, events };
}
