import { useOpMutation } from '@/state/queries';

/** Deletes a conversation with its messages and their files. */
export function useDeleteConversation() {
  return useOpMutation('delete_conversation');
}
