import { useOpMutation } from '@/state/queries';

/** Starts an empty conversation ("New Conversation"); the list is reloaded by the caller. */
export function use_create_conversation() {
  return useOpMutation('create_conversation');
}
