import { callOp } from '@/state/api_client';

/** A report on a preamble, computed on the program's side; it stores nothing. The pre-flight
 *  panel shows a failure in the report. */
export const preflightCheckAgent = (instructions: string) => callOp('preflight_check_agent', { instructions });
