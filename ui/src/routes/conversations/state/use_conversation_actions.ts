// Making, picking and deleting a conversation from the list: the list's copy follows at once, and
// the selection moves to the new one, or away from the deleted one.
import { useCallback } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { Id } from '@/state/api_client';
import { apiErrorsOf } from '@/state/query_client';
import { useCreateConversation } from '../api/create_conversation';
import { useDeleteConversation } from '../api/delete_conversation';
import { conversation_deleted, conversation_updated } from '../api/list_conversations';
import { NEW_CONVERSATION_TITLE } from '../logic/conversation_list';

export function useConversationActions(select_conversation: (id: Id | null) => void) {
  const client = useQueryClient();
  const create = useCreateConversation();
  const remove = useDeleteConversation();
  const on_new = useCallback(
    () =>
      create.mutate(
        { title: NEW_CONVERSATION_TITLE },
        {
          onSuccess: (created) => {
            conversation_updated(client, created.conversation_id);
            select_conversation(created.conversation_id);
          },
        },
      ),
    [create, client, select_conversation],
  );
  const on_delete = useCallback(
    (id: Id, was_selected: boolean, fallback: Id | null) =>
      remove.mutate(
        { conversation_id: id },
        {
          onSuccess: () => {
            conversation_deleted(client, id);
            if (was_selected) select_conversation(fallback);
          },
        },
      ),
    [remove, client, select_conversation],
  );
  // Another conversation picked: the failures of the last one go with it.
  const on_select = useCallback(
    (id: Id) => {
      apiErrorsOf(client).clear();
      select_conversation(id);
    },
    [client, select_conversation],
  );
  return { on_new, on_delete, on_select };
}
