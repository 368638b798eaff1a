// The conversation list, most recently updated first. The page reads it on opening; after that it
// keeps its copy in step with what it does itself (a conversation created, deleted, moved to the
// top by a message stored in it, or given the title its send made, which the send's result
// carries). With a long history one answer is large, and every ask costs the program and the page
// in proportion to it.
import type { QueryClient } from '@tanstack/react-query';
import { stored_date } from '@/components/text';
import type { Id } from '@/state/api_client';
import type { Conversation } from '@/state/records';
import { invalidate, opKey, useOpQuery } from '@/state/queries';
import { moved_to_top, titled } from '../logic/conversation_list';

const LIST = opKey('list_conversations');
export const conversationsKey = () => LIST;

export function useConversations() {
  // Each answer replaces the list whole: comparing a long list row by row with the one held
  // costs more than drawing the few rows in view again.
  return useOpQuery('list_conversations', undefined, { structuralSharing: false });
}

/** Applies a change to the copy of the list; a list not read yet, or being read (its answer may
 *  not hold the change), is asked for instead. */
function update_list(client: QueryClient, change: (list: readonly Conversation[]) => readonly Conversation[]): void {
  const list = client.getQueryData<Conversation[]>(LIST);
  if (list === undefined || client.isFetching({ queryKey: LIST }) > 0) {
    void invalidate(client, [LIST]);
    return;
  }
  const next = change(list);
  if (next !== list) client.setQueryData(LIST, next);
}

/** A message was stored in `conversation` (or the conversation was created): it is on top now. */
export function conversation_updated(client: QueryClient, conversation: Id): void {
  update_list(client, (list) => moved_to_top(list, conversation, stored_date.of(new Date())));
}

/** A send ended with its reply stored, and the title it made (null: none). A send that failed
 *  answers no result (`undefined`): one that asked for a title may have stored it, so the list is
 *  read again then. */
export function conversation_reply_stored(
  client: QueryClient,
  conversation: Id,
  title: string | null | undefined,
  asked_title: boolean,
): void {
  if (title === undefined && asked_title) void invalidate(client, [LIST]);
  else
    update_list(client, (list) =>
      titled(moved_to_top(list, conversation, stored_date.of(new Date())), conversation, title ?? null),
    );
}

export function conversation_deleted(client: QueryClient, conversation: Id): void {
  update_list(client, (list) => list.filter((c) => c.id !== conversation));
}
