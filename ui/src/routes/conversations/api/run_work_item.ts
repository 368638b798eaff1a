// "Run Now" as server jobs. The running state of a card comes from its job: a job started here
// or found again through list_jobs after a reload is running until list_jobs stops listing it
// (polled while a job is known, not at rest);
// then its answer is read and the lists it changed are reloaded. Each click starts one job (the
// program answers a second click on a running item with the job already running).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { callOp, type Id } from '@/state/api_client';
import { invalidate } from '@/state/queries';
import { apiErrorsOf } from '@/state/query_client';
import { useRunningJobs } from '@/state/use_job';
import { stale_after } from './stale_after';
import { conversation_updated } from './list_conversations';

export interface WorkItemRunEnd {
  work_item_id: Id;
  /** "done" or "blocked"; none when the job itself failed or was forgotten. */
  status: string | null;
  metadata_json: string | null;
  reason: string;
}

interface Tracked {
  work_item_id: Id;
  /** Lists fetched after the start that did not hold the job; a fetch under way at the start
   *  may not know it yet, so it counts as ended at the second. */
  misses: number;
  since: number;
}

export function useWorkItemRuns(on_end: (end: WorkItemRunEnd) => void) {
  const client = useQueryClient();
  const tracked = useRef(new Map<Id, Tracked>());
  // Read once on opening (a reload finds its jobs again), then polled only while a job is known.
  // A failed read keeps the jobs known so far: it is not "no jobs" (the banner says why).
  const listed = useRunningJobs('run_work_item', { poll: tracked.current.size > 0 });
  const [, redraw] = useState(0);
  const latest_end = useRef(on_end);
  latest_end.current = on_end;

  useEffect(() => {
    if (!listed.jobs) return;
    const now_listed = new Set(listed.jobs.map((job) => job.id));
    let changed = false;
    for (const job of listed.jobs) {
      if (!tracked.current.has(job.id)) {
        tracked.current.set(job.id, { work_item_id: String(job.info.work_item_id), misses: 0, since: 0 });
        changed = true;
      }
    }
    for (const [job_id, t] of [...tracked.current]) {
      if (now_listed.has(job_id) || listed.updatedAt <= t.since) continue;
      if (++t.misses < 2) continue;
      tracked.current.delete(job_id);
      changed = true;
      void callOp('get_job_status', { job_id })
        .then((status) => {
          // The reply is stored in the item's conversation.
          conversation_updated(client, String(status.info.conversation_id));
          const result = (status.result ?? {}) as Record<string, unknown>;
          latest_end.current({
            work_item_id: t.work_item_id,
            status: typeof result.status === 'string' ? result.status : null,
            metadata_json: typeof result.metadata_json === 'string' ? result.metadata_json : null,
            reason: typeof result.reason === 'string' ? result.reason : (status.error ?? ''),
          });
        })
        .catch((error: Error) => {
          apiErrorsOf(client).report(error, 'get_job_status');
          latest_end.current({ work_item_id: t.work_item_id, status: null, metadata_json: null, reason: error.message });
        })
        .finally(() => invalidate(client, stale_after.work_item_run_end()));
    }
    if (changed) redraw((n) => n + 1);
  }, [listed.jobs, listed.updatedAt, client]);

  const start = useCallback(
    async (work_item_id: Id) => {
      const since = Date.now();
      const started = await callOp('run_work_item', { work_item_id });
      if (!tracked.current.has(started.job_id)) tracked.current.set(started.job_id, { work_item_id, misses: 0, since });
      redraw((n) => n + 1);
      // The user message is stored and the item is in progress before the job answers.
      if (started.conversation_id !== undefined) conversation_updated(client, started.conversation_id);
      void invalidate(client, stale_after.work_item_run_start());
    },
    [client],
  );

  const running = new Set([...tracked.current.values()].map((t) => t.work_item_id));
  return { start, running };
}
