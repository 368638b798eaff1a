import { useOpMutation } from '@/state/queries';

/** Starts an empty conversation ("New Conversation"); the caller puts it on the list. */
export function useCreateConversation() {
  return useOpMutation('create_conversation');
}
