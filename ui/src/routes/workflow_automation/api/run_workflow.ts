import { callOp } from '@/state/api_client';
import type { Id } from '@/state/records';

/** Starts a run as a job (kind "run_workflow", key "workflow:<id>") that names its run at once;
 *  the runner shows a failure to start in its status line. */
export const runWorkflow = (workflow_id: Id) => callOp('run_workflow', { workflow_id });
