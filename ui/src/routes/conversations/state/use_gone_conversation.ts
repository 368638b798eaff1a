// The open conversation deleted in another window: its run list (read on opening, and every two
// seconds while a reply is awaited) answers that it is gone. The conversation list is read again
// so that the row goes too, and the page lets go of it; its draft (a send it refused, perhaps)
// moves to the new conversation's composer. The banner says why until the user moves on: the
// failure is the user's to read now, not a read that still fails.
import { useEffect } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ApiError, type Id } from '@/state/api_client';
import { invalidate } from '@/state/queries';
import { apiErrorsOf } from '@/state/query_client';
import { conversationsKey } from '../api/list_conversations';
import { draft_of, set_draft } from './composer_drafts';

export function useGoneConversation(conversation: Id | null, runs_error: unknown, select: (id: Id | null) => void) {
  const client = useQueryClient();
  const gone = conversation !== null && runs_error instanceof ApiError && runs_error.status === 404;
  useEffect(() => {
    if (!gone || conversation === null) return;
    void invalidate(client, [conversationsKey()]);
    apiErrorsOf(client).let_go(runs_error);
    const left = draft_of(conversation);
    if (draft_of(null).text === '' && left.text !== '')
      set_draft(null, { text: left.text, attachments: left.attachments, refusal: null });
    set_draft(conversation, { text: '', attachments: [], refusal: null });
    select(null);
  }, [gone, conversation, runs_error, client, select]);
}
