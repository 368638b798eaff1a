import type { Id } from '@/state/api_client';
import { opKey, useOpQuery } from '@/state/queries';

/** The key of a conversation's messages; without one, of every conversation's. */
export const messagesKey = (conversation_id?: Id) =>
  opKey('load_conversation_messages', conversation_id === undefined ? undefined : { conversation_id });

/** The open conversation's messages, oldest first, with their attachments. */
export function useConversationMessages(conversation_id: Id | null) {
  return useOpQuery(
    'load_conversation_messages',
    { conversation_id: conversation_id ?? '' },
    { enabled: conversation_id !== null },
  );
}
