import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';
import { polled } from './polling';

export const WORK_ITEM_LIMIT = 20;

/** The open conversation's most recently updated work items. */
export function useConversationWorkItems(conversation_id: Id | null) {
  return useOpQuery(
    'list_work_items',
    { conversation_id: conversation_id ?? '', limit: WORK_ITEM_LIMIT },
    { ...polled, enabled: conversation_id !== null },
  );
}
