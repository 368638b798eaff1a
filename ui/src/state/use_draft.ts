// Drafts of a record's fields over its write queue. The field shows what the user typed at once;
// the queue stores it in the background. A stored value that arrives while the field still has
// an edit waiting or in flight is not shown (it is older than the typing); one that arrives
// afterwards is.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { apiErrorsOf } from './query_client';
import { WriteQueue, type SaveFn, type WriteState } from './write_queue';

const queues = new WeakMap<QueryClient, Map<string, WriteQueue>>();

/** The one write queue of a record (`key` names it, e.g. "tool:42"); failures reach the banner,
 *  or `onError` for a page that shows them beside the field. `save` receives only the edited
 *  fields (and what earlier saves stored): call the update operation and refetch the record. */
export function useWriteQueue(key: string, save: SaveFn, onError?: (error: unknown) => void): WriteQueue {
  const client = useQueryClient();
  let byKey = queues.get(client);
  if (!byKey) queues.set(client, (byKey = new Map()));
  let queue = byKey.get(key);
  if (!queue) {
    queue = new WriteQueue(save, onError ?? ((error) => apiErrorsOf(client).report(error)));
    byKey.set(key, queue);
  }
  const current = queue;
  useEffect(() => current.setSave(save, onError));
  return queue;
}

/** The state of a record's queue for a save-state badge: "saving", "error" or "synced". */
export function useWriteState(queue: WriteQueue): WriteState {
  useSyncExternalStore(queue.subscribe, queue.snapshot);
  return queue.state();
}

/** [draft, edit]: `edit` shows the value at once and queues `toStored(value)` for the field, unless
 *  `refused(value)`: such a value (a blank name) stays in the field only, the page saying why. */
export function useDraft<T>(
  queue: WriteQueue,
  field: string,
  stored: T,
  toStored: (value: T) => unknown = (value) => value,
  refused: (value: T) => boolean = () => false,
): [T, (value: T) => void] {
  useSyncExternalStore(queue.subscribe, queue.snapshot);
  const [draft, setDraft] = useState(stored);
  const [seen, setSeen] = useState({ queue, stored });
  if (seen.queue !== queue) {
    // Another record: start from its stored value.
    setSeen({ queue, stored });
    setDraft(stored);
  } else if (!Object.is(seen.stored, stored)) {
    setSeen({ queue, stored });
    if (!queue.busy(field)) setDraft(stored);
  }
  const edit = (value: T) => {
    setDraft(value);
    if (!refused(value)) queue.set(field, toStored(value));
  };
  return [draft, edit];
}
