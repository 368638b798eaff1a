// The page's run controls: each workflow runs on its own, one run at a time, started as a server
// job that names its run at once; a run of one workflow leaves every other workflow's editor free.
// Each job is followed until it ends; a page reloaded meanwhile finds its jobs through list_jobs.
// A workflow's status line is told by its run's own row, so a run that ended "failed" reads as
// failed.
import { useEffect, useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidate } from '@/state/queries';
import { runningJobsKey, useJobs, useRunningJobs } from '@/state/use_job';
import type { Id, JobStatus, WorkflowRun } from '@/state/records';
import { useCancelJob } from '../api/cancel_job';
import { executionEventsKey } from '../api/list_execution_events';
import { fetchWorkflowRuns, listWorkflowRunsQueryOptions, workflowRunsKey } from '../api/list_workflow_runs';
import { workflowExecutionRunsKey } from '../api/list_workflow_execution_runs';
import { workflowStepRunsKey } from '../api/list_workflow_step_runs';
import { runWorkflow } from '../api/run_workflow';
import { run_outcome_message } from '../logic/workflow_logic';

/** What a finished workflow run makes stale: its runs, their steps' runs and traces, and the jobs. */
const stale_after_run = () => [
  workflowRunsKey(),
  workflowStepRunsKey(),
  workflowExecutionRunsKey(),
  executionEventsKey(),
  runningJobsKey(),
];

export interface WorkflowRunner {
  /** The workflow's status line; empty when it has none. */
  status_message: (workflow_id: Id) => string;
  /** A run of the workflow is starting or in progress. */
  is_running: (workflow_id: Id) => boolean;
  /** A run of the workflow can be stopped: its job is known and running. */
  can_stop: (workflow_id: Id) => boolean;
  start: (workflow_id: Id, on_started?: (run_id: Id) => void) => void;
  stop: (workflow_id: Id) => void;
}

/** A workflow's run as the page knows it: starting (no job yet) or followed through its job. */
interface KnownRun {
  job_id: Id | null;
}

function workflow_of(job: JobStatus): Id | null {
  return job.key.startsWith('workflow:') ? job.key.slice('workflow:'.length) : null;
}

export function useWorkflowRunner(): WorkflowRunner {
  const client = useQueryClient();
  const [messages, set_messages] = useState<Record<Id, string>>({});
  const [known, set_known] = useState<Record<Id, KnownRun>>({});
  const say = (workflow_id: Id, text: string) => set_messages((m) => ({ ...m, [workflow_id]: text }));
  const cancel = useCancelJob();

  // Runs in progress before this page was shown; a job already known is not taken up twice.
  const found = useRunningJobs('run_workflow').jobs;
  useEffect(() => {
    if (!found) return;
    set_known((current) => {
      let next = current;
      for (const job of found) {
        const workflow_id = workflow_of(job);
        if (workflow_id === null || current[workflow_id]?.job_id === job.id) continue;
        if (current[workflow_id] && current[workflow_id].job_id === null) continue;
        next = { ...next, [workflow_id]: { job_id: job.id } };
      }
      return next;
    });
  }, [found]);

  const job_ids = useMemo(() => Object.values(known).flatMap((run) => (run.job_id === null ? [] : [run.job_id])), [known]);
  const jobs = useJobs(job_ids, {
    invalidates: stale_after_run(),
    onEnd: (status) => {
      const run_id = String(status.info.run_id ?? '');
      const workflow_id = workflow_of(status);
      const job_error = status.error ?? (status.state === 'cancelled' ? 'the run was stopped' : null);
      if (workflow_id === null) return;
      set_known(({ [workflow_id]: ended, ...rest }) => (ended?.job_id === status.id ? rest : { ...rest, [workflow_id]: ended }));
      const settle = (runs: WorkflowRun[] | undefined) =>
        say(
          workflow_id,
          run_outcome_message(
            run_id,
            runs?.find((run) => run.id === run_id),
            job_error,
          ),
        );
      // Read afresh: the run's row, not the job, tells how it ended. A failed read reaches the
      // banner through the query cache; the line then says what the job said.
      fetchWorkflowRuns(client, workflow_id).then(settle, () => settle(undefined));
    },
  });

  const is_running = (workflow_id: Id) => {
    const run = known[workflow_id];
    if (!run) return false;
    return run.job_id === null || (jobs.get(run.job_id)?.running ?? false);
  };

  const start = (workflow_id: Id, on_started?: (run_id: Id) => void) => {
    if (is_running(workflow_id)) return;
    set_known((k) => ({ ...k, [workflow_id]: { job_id: null } }));
    say(workflow_id, 'Running workflow...');
    runWorkflow(workflow_id).then(
      (started) => {
        set_known((k) => ({ ...k, [workflow_id]: { job_id: started.job_id } }));
        on_started?.(started.run_id);
        void invalidate(client, [listWorkflowRunsQueryOptions(workflow_id).queryKey]);
      },
      (error: Error) => {
        set_known(({ [workflow_id]: _dropped, ...rest }) => rest);
        say(workflow_id, `Workflow run failed: ${error.message}`);
      },
    );
  };

  const can_stop = (workflow_id: Id) => {
    const job_id = known[workflow_id]?.job_id ?? null;
    return job_id !== null && (jobs.get(job_id)?.running ?? false);
  };
  const stop = (workflow_id: Id) => {
    const job_id = known[workflow_id]?.job_id ?? null;
    if (job_id === null || !can_stop(workflow_id)) return;
    cancel.mutate({ job_id });
  };

  return {
    status_message: (workflow_id) => messages[workflow_id] || (is_running(workflow_id) ? 'Running workflow...' : ''),
    is_running,
    can_stop,
    start,
    stop,
  };
}
