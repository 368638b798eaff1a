// The page's run controls: one run at a time, started as a server job that names its run at
// once. The job is followed until it ends; a page reloaded meanwhile finds it through list_jobs.
// The status line is told by the run's own row, so a run that ended "failed" reads as failed.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidate } from '@/state/queries';
import { useJob, useRunningJob } from '@/state/use_job';
import type { Id, JobStatus, WorkflowRun } from '@/state/records';
import { useCancelJob } from '../api/cancel_job';
import { listWorkflowRunsQueryOptions } from '../api/list_workflow_runs';
import { runWorkflow } from '../api/run_workflow';
import { run_outcome_message } from '../logic/workflow_logic';

const RUN_LISTS = [
  'list_workflow_runs',
  'list_workflow_step_runs',
  'list_workflow_execution_runs',
  'list_execution_events',
] as const;

export interface WorkflowRunner {
  status_message: string;
  is_running: boolean;
  /** The workflow whose run is in progress, when one is. */
  running_workflow_id: Id | null;
  start: (workflow_id: Id, on_started?: (run_id: Id) => void) => void;
  /** Stops the run in progress when it is `workflow_id`'s; another workflow's run goes on. */
  stop: (workflow_id: Id) => void;
}

function workflow_of(job: JobStatus | undefined): Id | null {
  return job?.key.startsWith('workflow:') ? job.key.slice('workflow:'.length) : null;
}

export function useWorkflowRunner(): WorkflowRunner {
  const client = useQueryClient();
  const [status_message, set_status_message] = useState('');
  const [starting, set_starting] = useState<Id | null>(null);
  const [job_id, set_job_id] = useState<Id | null>(null);
  const [job_workflow_id, set_job_workflow_id] = useState<Id | null>(null);
  const found = useRunningJob('run_workflow');
  const cancel = useCancelJob();
  const followed = job_id ?? found.id;

  const job = useJob(followed, {
    invalidates: [...RUN_LISTS, 'list_jobs'],
    onEnd: (status) => {
      const run_id = String(status.info.run_id ?? '');
      const workflow_id = workflow_of(status);
      const job_error = status.error ?? (status.state === 'cancelled' ? 'the run was stopped' : null);
      const settle = (runs: WorkflowRun[] | undefined) =>
        set_status_message(
          run_outcome_message(
            run_id,
            runs?.find((run) => run.id === run_id),
            job_error,
          ),
        );
      if (!workflow_id) return settle(undefined);
      // Read afresh: the run's row, not the job, tells how it ended. A failed read reaches the
      // banner through the query cache; the line then says what the job said.
      client.fetchQuery({ ...listWorkflowRunsQueryOptions(workflow_id), staleTime: 0 }).then(settle, () => settle(undefined));
    },
  });

  const start = (workflow_id: Id, on_started?: (run_id: Id) => void) => {
    if (starting !== null || job.running) return;
    set_starting(workflow_id);
    set_status_message('Running workflow...');
    runWorkflow(workflow_id).then(
      (started) => {
        set_job_id(started.job_id);
        set_job_workflow_id(workflow_id);
        set_starting(null);
        on_started?.(started.run_id);
        void invalidate(client, [listWorkflowRunsQueryOptions(workflow_id).queryKey]);
      },
      (error: Error) => {
        set_starting(null);
        set_status_message(`Workflow run failed: ${error.message}`);
      },
    );
  };

  // Until the job's status has loaded, the run started here is known by the workflow it was started for.
  const running_workflow_id = job.running
    ? (workflow_of(job.status) ?? (followed === job_id ? job_workflow_id : null))
    : starting;
  const stop = (workflow_id: Id) => {
    if (followed && job.running && running_workflow_id === workflow_id) cancel.mutate({ job_id: followed });
  };

  const is_running = starting !== null || job.running;
  return {
    status_message: status_message || (is_running ? 'Running workflow...' : ''),
    is_running,
    running_workflow_id,
    start,
    stop,
  };
}
