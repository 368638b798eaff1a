// Follows a server-side job: polls get_job_status while it is queued or running and stops once
// it is completed, failed or cancelled (or unknown: the program forgot it or restarted). When it
// ends, the queries it changed are refetched.
import { useEffect, useRef, useState } from 'react';
import { useQueries, useQueryClient, type Query, type QueryKey, type UseQueryResult } from '@tanstack/react-query';
import type { ApiError } from './api_client';
import type { Id } from './records';
import type { Operation } from './operations';
import type { JobState, JobStatus } from './records';
import { invalidate, opKey, opQuery, useOpQuery } from './queries';

const FINAL: ReadonlySet<JobState> = new Set(['completed', 'failed', 'cancelled']);

export function isFinalJobState(state: JobState | undefined): boolean {
  return state !== undefined && FINAL.has(state);
}

export interface UseJobOptions {
  /** Poll period while the job runs. */
  intervalMs?: number;
  /** Queries to refetch once the job has ended, however it ended. */
  invalidates?: ReadonlyArray<Operation | QueryKey>;
  onEnd?: (status: JobStatus) => void;
}

export interface JobView {
  status: JobStatus | undefined;
  /** True from the id until the job ends (or turns out unknown). */
  running: boolean;
  completed: boolean;
  failed: boolean;
  cancelled: boolean;
  /** The job's error chain, or why its status could not be read. */
  error: string | null;
}

function view_of(jobId: Id | null | undefined, query: UseQueryResult<JobStatus, ApiError> | undefined): JobView {
  const status = jobId && query ? query.data : undefined;
  const unknown = Boolean(jobId) && Boolean(query?.isError);
  const state = status?.state;
  return {
    status,
    running: Boolean(jobId) && !unknown && !isFinalJobState(state),
    completed: state === 'completed',
    failed: state === 'failed',
    cancelled: state === 'cancelled',
    error: status?.error ?? (unknown && query?.error ? query.error.message : null),
  };
}

/** Follows every job of `jobIds` at once, each as useJob follows one: a send in one conversation
 *  and one in another both end, each told once through `onEnd`. Answers a view per id. */
export function useJobs(jobIds: readonly Id[], options: UseJobOptions = {}): ReadonlyMap<Id, JobView> {
  const { intervalMs = 1000 } = options;
  const client = useQueryClient();
  const queries = useQueries({
    queries: jobIds.map((job_id) => ({
      ...opQuery('get_job_status', { job_id }),
      staleTime: 0,
      refetchInterval: (q: Query<JobStatus, ApiError>) =>
        q.state.status === 'error' || isFinalJobState(q.state.data?.state) ? false : intervalMs,
    })),
  });
  const latest = useRef(options);
  latest.current = options;
  const ended = useRef(new Set<string>());

  // Each job's end is told once; the effect runs when the set of ended jobs changes.
  const statuses = useRef<Array<JobStatus | undefined>>([]);
  statuses.current = queries.map((q) => q.data);
  const finished = statuses.current
    .filter((s) => s !== undefined && isFinalJobState(s.state))
    .map((s) => s!.id)
    .join(',');
  useEffect(() => {
    for (const status of statuses.current) {
      if (!status || !isFinalJobState(status.state) || ended.current.has(status.id)) continue;
      ended.current.add(status.id);
      latest.current.onEnd?.(status);
      void invalidate(client, latest.current.invalidates ?? []);
    }
  }, [finished, client]);

  const views = new Map<Id, JobView>();
  jobIds.forEach((id, i) => views.set(id, view_of(id, queries[i])));
  return views;
}

export function useJob(jobId: Id | null | undefined, options: UseJobOptions = {}): JobView {
  const views = useJobs(jobId ? [jobId] : [], options);
  return jobId ? views.get(jobId)! : view_of(null, undefined);
}

/** The key of every list of running jobs. */
export const runningJobsKey = () => opKey('list_jobs');

export interface RunningJobsOptions {
  /** The record the jobs work on ("conversation:<id>"); every record of the kind when absent. */
  key?: string;
  /** Poll the list; a page asks only while it knows a job, so it does no work at rest. */
  poll?: boolean;
  intervalMs?: number;
}

export interface RunningJobs {
  /** The queued and running jobs; undefined until the list has been read. */
  jobs: JobStatus[] | undefined;
  /** When the list was last read (0 before), to tell a fresh list from the one held. */
  updatedAt: number;
  /** Why the list could not be read, which is not "no jobs"; the banner shows it too. */
  error: string | null;
}

/** The queued and running jobs of `kind`, as a page reloaded during a job finds them again. */
export function useRunningJobs(kind: string, options: RunningJobsOptions = {}): RunningJobs {
  const { key, poll = false, intervalMs = 1000 } = options;
  const args = key === undefined ? { kind } : { kind, key };
  const list = useOpQuery('list_jobs', args, { staleTime: 0, refetchInterval: poll ? intervalMs : false });
  // A list cached by an earlier visit may name jobs that have ended since: only a list read
  // while this page is shown counts.
  const [shown_since] = useState(() => Date.now());
  const fresh = list.dataUpdatedAt >= shown_since;
  return {
    jobs: fresh ? list.data : undefined,
    updatedAt: fresh ? list.dataUpdatedAt : 0,
    error: list.error ? list.error.message : null,
  };
}

export interface RunningJob {
  /** The first queued or running job; null when there is none or the list could not be read. */
  id: Id | null;
  job: JobStatus | null;
  error: string | null;
}

/** The queued or running job of `kind` (on the record `key` when given); follow it with useJob:
 *  `useJob(startedId ?? useRunningJob('run_workflow').id)`. */
export function useRunningJob(kind: string, key?: string): RunningJob {
  const { jobs, error } = useRunningJobs(kind, { key });
  const job = jobs?.[0] ?? null;
  return { id: job?.id ?? null, job, error };
}
