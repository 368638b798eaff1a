import { callOp } from '@/state/api_client';
import type { ArgsOf } from '@/state/operations';

/** Stores a work item and answers the row the insert made; the caller reports a failure. */
export const createWorkItem = (args: ArgsOf<'create_work_item'>) => callOp('create_work_item', args);
