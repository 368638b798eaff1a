// The open conversation deleted in another window: its run list (read on opening, and every two
// seconds while a reply is awaited) answers that it is gone. The conversation list is read again
// so that the row goes too, and the page lets go of it; the banner has already said why.
import { useEffect } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ApiError, type Id } from '@/state/api_client';
import { invalidate } from '@/state/queries';
import { conversationsKey } from '../api/list_conversations';

export function useGoneConversation(conversation: Id | null, runs_error: unknown, select: (id: Id | null) => void) {
  const client = useQueryClient();
  const gone = conversation !== null && runs_error instanceof ApiError && runs_error.status === 404;
  useEffect(() => {
    if (!gone) return;
    void invalidate(client, [conversationsKey()]);
    select(null);
  }, [gone, client, select]);
}
