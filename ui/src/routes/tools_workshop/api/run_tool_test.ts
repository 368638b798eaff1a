import { callOp } from '@/state/api_client';
import type { ArgsOf } from '@/state/operations';

/** Starts a test run of draft code as a job (kind "run_tool_test", key "tool:<id>"); the page
 *  follows the job and shows a failure to start in its status line. */
export const runToolTest = (args: ArgsOf<'run_tool_test'>) => callOp('run_tool_test', args);
