// The open conversation's runs, artifacts and work items, read as polling.ts says: polled only
// while something may write them, read once more when that stops, and on coming back to the window.
import { useEffect, useRef } from 'react';
import type { Id } from '@/state/api_client';
import { any_running, useExecutionRuns } from '../api/list_execution_runs';
import { useConversationArtifacts } from '../api/list_artifacts';
import { useConversationWorkItems } from '../api/list_work_items';

export interface ListWriters {
  /** A send or a work item run of this page is under way. */
  busy: boolean;
  /** When a send last ended (0: never); its end reads the lists itself. */
  send_ended_at: () => number;
}

export function useConversationLists(conversation: Id | null, writers: ListWriters) {
  const runs = useExecutionRuns(conversation, writers.busy);
  // Not derived from the work items: a flag from a list driving that list's polling would feed
  // itself.
  const run_running = any_running(runs.data);
  const live = writers.busy || run_running;
  const artifacts = useConversationArtifacts(conversation, live);
  const work_items = useConversationWorkItems(conversation, live);

  const latest = useRef({ runs, artifacts, work_items, writers });
  latest.current = { runs, artifacts, work_items, writers };
  const before = useRef({ live, run_running, live_since: live ? Date.now() : 0 });
  useEffect(() => {
    const was = before.current;
    before.current = { live, run_running, live_since: live && !was.live ? Date.now() : was.live_since };
    if (!was.live || live || conversation === null) return;
    const now = latest.current;
    // A send that ended while the lists were polled read them after its end; a list read since
    // then is current. The run list that showed the last run ending is current too.
    const ended = now.writers.send_ended_at();
    const since = ended >= was.live_since ? ended : Infinity;
    const runs_saw_end = was.run_running && !run_running;
    for (const [list, fresh] of [
      [now.runs, runs_saw_end],
      [now.artifacts, false],
      [now.work_items, false],
    ] as const)
      if (!fresh && !list.isFetching && list.dataUpdatedAt < since) void list.refetch({ cancelRefetch: false });
  }, [live, run_running, conversation]);

  // Another tab or process may have written while the user was away.
  useEffect(() => {
    if (conversation === null) return;
    const reread = () => {
      if (document.visibilityState === 'hidden') return;
      // Focus and visibility often come together: the second joins the first's loads.
      const now = latest.current;
      for (const list of [now.runs, now.artifacts, now.work_items]) void list.refetch({ cancelRefetch: false });
    };
    window.addEventListener('focus', reread);
    document.addEventListener('visibilitychange', reread);
    return () => {
      window.removeEventListener('focus', reread);
      document.removeEventListener('visibilitychange', reread);
    };
  }, [conversation]);

  return { runs, artifacts, work_items };
}
