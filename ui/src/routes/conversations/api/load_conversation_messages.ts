import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';

/** The open conversation's messages, oldest first, with their attachments. */
export function useConversationMessages(conversation_id: Id | null) {
  return useOpQuery(
    'load_conversation_messages',
    { conversation_id: conversation_id ?? '' },
    { enabled: conversation_id !== null },
  );
}
