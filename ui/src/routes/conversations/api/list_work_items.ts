import type { Id } from '@/state/api_client';
import { opKey, useOpQuery } from '@/state/queries';
import { polled_while } from './polling';

export const WORK_ITEM_LIMIT = 20;

/** The key of a conversation's work items at every limit; without one, of every conversation's. */
export const workItemsKey = (conversation_id?: Id) =>
  opKey('list_work_items', conversation_id === undefined ? undefined : { conversation_id });

/** The open conversation's most recently updated work items, polled while `live` (polling.ts). */
export function useConversationWorkItems(conversation_id: Id | null, live = false) {
  return useOpQuery(
    'list_work_items',
    { conversation_id: conversation_id ?? '', limit: WORK_ITEM_LIMIT },
    { ...polled_while(live), enabled: conversation_id !== null },
  );
}
