import { useOpMutation } from '@/state/queries';

/** Starts an empty conversation ("New Conversation"); the list is reloaded by the caller. */
export function useCreateConversation() {
  return useOpMutation('create_conversation');
}
