import type { QueryClient } from '@tanstack/react-query';
import type { Id } from '@/state/api_client';
import type { Conversation } from '@/state/records';
import { invalidate, opKey, useOpQuery } from '@/state/queries';
import { list_changed_by_message } from '../logic/conversation_list';

/** Every conversation, most recently updated first. Read on opening and again only after a
 *  change: a new or deleted conversation, a new title, or a message that moves one to the top. */
export function useConversations() {
  return useOpQuery('list_conversations');
}

/** After a message was stored in `conversation` (and, with `titled`, its title asked for):
 *  reads the list again when that may have changed it. */
export function reload_conversations_after_message(client: QueryClient, conversation: Id, titled: boolean): void {
  const list = client.getQueryData<Conversation[]>(opKey('list_conversations'));
  if (list_changed_by_message(list, conversation, titled)) void invalidate(client, ['list_conversations']);
}
