// Sending chat messages as server jobs, any number at once, each in its own conversation. The
// typed text shows at once as a pending message and stays until the stored copy is in the loaded
// list; a conversation is busy from the click until its reply has been read back; sends still
// running from before a reload or a visit to another page are found again. When a send ends
// while its conversation is open, its run becomes the selected run.
import { useCallback, useEffect, useMemo, useReducer, useRef } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { stored_date } from '@/components/text';
import { ApiError, type Id } from '@/state/api_client';
import { invalidate } from '@/state/queries';
import type { Message } from '@/state/records';
import { apiErrorsOf } from '@/state/query_client';
import { useJobs, useRunningJobs } from '@/state/use_job';
import { too_long_words, type PendingAttachment } from '../logic/composer';
import { refuse_send } from './composer_drafts';
import { running_send, start_chat_send, type ChatSendResult } from '../api/send_chat_message';
import { conversation_reply_stored, conversation_updated, conversationsKey } from '../api/list_conversations';
import { is_busy, sends_reducer } from '../logic/chat_sends';
import { stale_after } from '../api/stale_after';

export interface ChatSendOptions {
  selected_conversation: Id | null;
  select_conversation: (id: Id) => void;
  /** Selects the run a send made, before the run list that holds it has been read. */
  select_new_run: (id: Id) => void;
  /** Artifacts and the work item that travel with the message as context. */
  artifact_ids: Id[];
  work_item_id: Id | null;
}

let temporary_seq = 0;

/** A negative id for a message not stored yet: minus the current time in microseconds. */
function temporary_id(): Id {
  temporary_seq = (temporary_seq + 1) % 1000;
  return String(-(Date.now() * 1000 + temporary_seq));
}

function pending_message(conversation_id: Id | null, content: string): Message {
  return {
    id: temporary_id(),
    conversation_id: conversation_id ?? '',
    role: 'user',
    content,
    created_at: stored_date.of(new Date()),
    hide_evidence: false,
    attachments: [],
  };
}

export function useChatSend(options: ChatSendOptions) {
  const client = useQueryClient();
  const [sends, dispatch] = useReducer(sends_reducer, []);
  const latest = useRef(options);
  latest.current = options;
  const sends_now = useRef(sends);
  sends_now.current = sends;

  // Sends still running from before this page was shown (a reload, another page). The list may
  // be read again while they run; a job already held is not taken up twice.
  const found = useRunningJobs('send_chat_message').jobs;
  // A list read before a send ended may still name it.
  const finished = useRef(new Set<Id>());
  useEffect(() => {
    if (!found) return;
    for (const job of found) {
      if (finished.current.has(job.id)) continue;
      const running = running_send(job);
      dispatch({ type: 'found', started: running, pending: pending_message(running.conversation_id, running.text) });
    }
    if (found.length > 0 && latest.current.selected_conversation === null)
      latest.current.select_conversation(running_send(found[0]).conversation_id);
  }, [found]);

  // Whether each job started here asked for a title; a job found again may have.
  const titling = useRef(new Map<Id, boolean>());
  const ended_at = useRef(0);
  const job_ids = useMemo(() => sends.flatMap((s) => (s.job_id === null ? [] : [s.job_id])), [sends]);
  const jobs = useJobs(job_ids, {
    onEnd: (status) => {
      finished.current.add(status.id);
      ended_at.current = Date.now();
      const send = sends_now.current.find((s) => s.job_id === status.id);
      const result = status.result as ChatSendResult | null;
      const conversation_id = send?.conversation_id ?? result?.conversation_id ?? null;
      dispatch({ type: 'ended', job_id: status.id });
      // Only the conversation on screen moves its trace to the new run.
      const run_id = result?.run_id ?? null;
      if (run_id !== null && conversation_id !== null && latest.current.selected_conversation === conversation_id)
        latest.current.select_new_run(run_id);
      const asked_title = titling.current.get(status.id) ?? true;
      titling.current.delete(status.id);
      if (conversation_id !== null) conversation_reply_stored(client, conversation_id, result?.title, asked_title);
      void invalidate(client, stale_after.send_end(conversation_id ?? '')).finally(() =>
        dispatch({ type: 'shown', job_id: status.id }),
      );
    },
  });

  const submit = useCallback(
    (text: string, attachments: readonly PendingAttachment[], generate_title: boolean) => {
      const { selected_conversation, artifact_ids, work_item_id } = latest.current;
      const pending = pending_message(selected_conversation, text);
      dispatch({ type: 'submitted', pending, conversation_id: selected_conversation });
      const errors = apiErrorsOf(client);
      // A new message: what failed before it is behind the user (this send's own failures show).
      errors.clear('action');
      start_chat_send(
        {
          conversation_id: selected_conversation,
          text,
          artifact_ids,
          work_item_id,
          generate_title,
          attachments: [...attachments],
        },
        (failed) => errors.report(failed),
      )
        .then((started) => {
          titling.current.set(started.job_id, generate_title || selected_conversation === null);
          dispatch({ type: 'started', pending_id: pending.id, started });
          // A new conversation opens, unless the user has gone to another one meanwhile.
          if (started.conversation_id !== selected_conversation && latest.current.selected_conversation === selected_conversation)
            latest.current.select_conversation(started.conversation_id);
          conversation_updated(client, started.conversation_id);
          void invalidate(client, stale_after.send_start(started.conversation_id));
        })
        .catch((error) => {
          // The message was not stored: its pending bubble goes, and its text goes back into the
          // composer it was typed in, which says why. A conversation deleted elsewhere is the
          // banner's to tell (the page lets go of it), and leaves the list too.
          dispatch({ type: 'refused', pending_id: pending.id });
          if (error instanceof ApiError && error.status === 404) {
            refuse_send(selected_conversation, text, attachments, null);
            errors.report(error, 'send_chat_message');
            void invalidate(client, [conversationsKey()]);
            return;
          }
          const words =
            (error instanceof ApiError && too_long_words(error.detail)) ||
            (error instanceof Error ? error.message : String(error));
          refuse_send(selected_conversation, text, attachments, words);
        });
    },
    [client],
  );

  // A job seen to end is still busy until its end has been handled (that render comes first): the
  // busy state would flicker off for a render otherwise, and with it the lists' polling.
  const running = useCallback((job_id: Id) => (jobs.get(job_id)?.running ?? true) || !finished.current.has(job_id), [jobs]);
  const busy_in = useCallback((conversation: Id | null) => is_busy(sends, conversation, running), [sends, running]);
  const send_ended_at = useCallback(() => ended_at.current, []);
  return { sends, busy_in, submit, send_ended_at };
}
