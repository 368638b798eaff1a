// What each flow of this page makes stale when it starts or ends, in one place. A run writes the
// messages, runs, artifacts and work items of its conversation.
// - A send: its stored message at the start; at its end all four of its conversation.
// - A work item run: at the start the work items (the item is in progress), the messages (the
//   user message is stored) and the running jobs; at its end the messages (the reply is stored).
//   Its runs, artifacts and work items are read once more when no writer is left.
// - A run found running after a reload: the artifacts and work items, read once more when the run
//   list shows its end.
// The last two are use_conversation_lists.ts's own: it reads those lists again when polling stops.
import type { QueryKey } from '@tanstack/react-query';
import type { Id } from '@/state/api_client';
import { runningJobsKey } from '@/state/use_job';
import { artifactsKey } from './list_artifacts';
import { executionRunsKey } from './list_execution_runs';
import { workItemsKey } from './list_work_items';
import { messagesKey } from './load_conversation_messages';

export const stale_after = {
  send_start: (conversation_id: Id): QueryKey[] => [messagesKey(conversation_id)],
  send_end: (conversation_id: Id): QueryKey[] => [
    messagesKey(conversation_id),
    executionRunsKey(conversation_id),
    artifactsKey(conversation_id),
    workItemsKey(conversation_id),
  ],
  work_item_run_start: (): QueryKey[] => [workItemsKey(), messagesKey(), runningJobsKey()],
  work_item_run_end: (): QueryKey[] => [messagesKey()],
  /** A work item made or changed on the board (created, its status set, its run refused). */
  work_item_change: (): QueryKey[] => [workItemsKey()],
};
