// Sending a chat message as a server job. The typed text shows at once as a pending message and
// stays until the stored copy is in the loaded list; the busy state starts on the click and
// ends when the job ends; a send started before a reload or a visit to another page is found
// again; when the job ends, its run becomes the selected run.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { Id } from '@/state/api_client';
import type { Message } from '@/state/records';
import { invalidate } from '@/state/queries';
import { apiErrorsOf } from '@/state/query_client';
import { useJob, useRunningJob } from '@/state/use_job';
import type { PendingAttachment } from '../components/chat_input';
import { running_send, start_chat_send, type ChatSendResult } from '../api/send_chat_message';
import { conversation_reply_stored, conversation_updated } from '../api/list_conversations';

export interface ChatSend {
  job_id: Id | null;
  conversation_id: Id | null;
  user_message_id: Id | null;
  /** The message shown until the stored one arrives. */
  pending: Message;
}

export interface ChatSendOptions {
  selected_conversation: Id | null;
  select_conversation: (id: Id) => void;
  select_run: (id: Id) => void;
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

function utc_now(): string {
  return new Date().toISOString().slice(0, 19).replace('T', ' ');
}

export function useChatSend(options: ChatSendOptions) {
  const client = useQueryClient();
  const [send, set_send] = useState<ChatSend | null>(null);
  const latest = useRef(options);
  latest.current = options;

  // A send still running from before this page was shown (a reload, another page). Each job is
  // taken up once: the list may be read again (another page's job started) while it is held.
  const found = useRunningJob('send_chat_message').job;
  const known_jobs = useRef(new Set<Id>());
  useEffect(() => {
    if (!found || known_jobs.current.has(found.id)) return;
    known_jobs.current.add(found.id);
    const running = running_send(found);
    set_send(
      (current) =>
        current ?? {
          job_id: running.job_id,
          conversation_id: running.conversation_id,
          user_message_id: running.user_message_id,
          pending: {
            id: temporary_id(),
            conversation_id: running.conversation_id,
            role: 'user',
            content: running.text,
            created_at: utc_now(),
            hide_evidence: false,
            attachments: [],
          },
        },
    );
    if (latest.current.selected_conversation === null) latest.current.select_conversation(running.conversation_id);
  }, [found]);

  // Whether each job started here titles its conversation; a job found again may.
  const titling = useRef(new Map<Id, boolean>());
  const job = useJob(send?.job_id ?? null, {
    invalidates: ['load_conversation_messages', 'list_execution_runs'],
    onEnd: (status) => {
      const titled = titling.current.get(status.id) ?? true;
      titling.current.delete(status.id);
      conversation_reply_stored(client, String(status.info.conversation_id), titled);
      const run_id = (status.result as ChatSendResult | null)?.run_id ?? null;
      if (run_id !== null) latest.current.select_run(run_id);
      set_send(null);
    },
  });

  const submit = useCallback(
    (text: string, attachments: PendingAttachment[], generate_title: boolean) => {
      const { selected_conversation, artifact_ids, work_item_id } = latest.current;
      const pending: Message = {
        id: temporary_id(),
        conversation_id: selected_conversation ?? '',
        role: 'user',
        content: text,
        created_at: utc_now(),
        hide_evidence: false,
        attachments: [],
      };
      set_send({ job_id: null, conversation_id: selected_conversation, user_message_id: null, pending });
      const errors = apiErrorsOf(client);
      start_chat_send(
        { conversation_id: selected_conversation, text, artifact_ids, work_item_id, generate_title, attachments },
        (failed) => errors.report(failed),
      )
        .then((started) => {
          known_jobs.current.add(started.job_id);
          titling.current.set(started.job_id, generate_title || selected_conversation === null);
          set_send((current) =>
            current && current.pending.id === pending.id
              ? { ...current, ...started, pending: { ...pending, conversation_id: started.conversation_id } }
              : current,
          );
          if (started.conversation_id !== selected_conversation) latest.current.select_conversation(started.conversation_id);
          conversation_updated(client, started.conversation_id);
          void invalidate(client, ['load_conversation_messages']);
        })
        .catch((error) => {
          // The message was not stored: its pending bubble goes, and the banner says why.
          set_send((current) => (current && current.pending.id === pending.id ? null : current));
          errors.report(error, 'send_chat_message');
        });
    },
    [client],
  );

  const is_sending = send !== null && (send.job_id === null || job.running);
  return useMemo(() => ({ send, is_sending, submit }), [send, is_sending, submit]);
}

/** The messages to show: the stored ones, then the pending message of this conversation's send
 *  while its stored copy is not among them. */
export function displayed_messages(stored: readonly Message[], send: ChatSend | null, conversation: Id | null): Message[] {
  if (!send || send.conversation_id !== conversation) return [...stored];
  if (send.user_message_id !== null && stored.some((m) => m.id === send.user_message_id)) return [...stored];
  return [...stored, send.pending];
}
