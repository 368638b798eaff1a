import { callOp } from '@/state/api_client';
import type { Id } from '@/state/records';

/** Moves a work item to a status and answers its row; the workboard reports a failure. */
export const setWorkItemStatus = (work_item_id: Id, status: string) => callOp('set_work_item_status', { work_item_id, status });
