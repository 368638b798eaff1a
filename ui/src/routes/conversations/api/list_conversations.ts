import { useOpQuery } from '@/state/queries';

/** Every conversation, most recently updated first; reloaded when a send or the sidebar changes them. */
export function useConversations() {
  return useOpQuery('list_conversations');
}
