import { useOpMutation } from '@/state/queries';

/** Deletes a conversation with its messages and their files. */
export function use_delete_conversation() {
  return useOpMutation('delete_conversation');
}
