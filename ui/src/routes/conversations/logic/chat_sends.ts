// The page's sends, one list for every conversation: each send belongs to the conversation it was
// typed in and keeps its own busy state and pending message there, whatever another conversation
// does. A send lives from the click until its reply has been read back into its conversation.
import type { Id } from '@/state/api_client';
import type { Message } from '@/state/records';

export interface ChatSend {
  /** Null until the program has answered the start. */
  job_id: Id | null;
  /** Null while a send typed with no conversation open waits for the one it creates. */
  conversation_id: Id | null;
  user_message_id: Id | null;
  /** The message shown until the stored one arrives; its id names the send until it has a job. */
  pending: Message;
  /** The job has ended; the send stays busy until its conversation's messages are read again. */
  ended: boolean;
}

export interface StartedSend {
  job_id: Id;
  conversation_id: Id;
  user_message_id: Id;
}

export type SendAction =
  | { type: 'submitted'; pending: Message; conversation_id: Id | null }
  | { type: 'started'; pending_id: Id; started: StartedSend }
  | { type: 'refused'; pending_id: Id }
  | { type: 'found'; started: StartedSend; pending: Message }
  | { type: 'ended'; job_id: Id }
  | { type: 'shown'; job_id: Id };

export function sends_reducer(sends: readonly ChatSend[], action: SendAction): ChatSend[] {
  switch (action.type) {
    case 'submitted':
      return [
        ...sends,
        { job_id: null, conversation_id: action.conversation_id, user_message_id: null, pending: action.pending, ended: false },
      ];
    case 'started': {
      // A list of running jobs read meanwhile may have brought this job in already: the send
      // typed here takes its place.
      const rest = sends.filter((s) => s.job_id !== action.started.job_id);
      return rest.map((s) =>
        s.pending.id === action.pending_id
          ? { ...s, ...action.started, pending: { ...s.pending, conversation_id: action.started.conversation_id } }
          : s,
      );
    }
    case 'refused':
      return sends.filter((s) => s.pending.id !== action.pending_id);
    case 'found':
      if (sends.some((s) => s.job_id === action.started.job_id)) return [...sends];
      return [...sends, { ...action.started, pending: action.pending, ended: false }];
    case 'ended':
      return sends.map((s) => (s.job_id === action.job_id ? { ...s, ended: true } : s));
    case 'shown':
      return sends.filter((s) => s.job_id !== action.job_id);
  }
}

/** Whether a send of `conversation` is under way: starting, running, or ended with its reply
 *  not read back yet. A job the program no longer knows (`running` false before it ended) is
 *  not busy. */
export function is_busy(sends: readonly ChatSend[], conversation: Id | null, running: (job_id: Id) => boolean): boolean {
  return sends.some((s) => s.conversation_id === conversation && (s.job_id === null || s.ended || running(s.job_id)));
}

/** The messages to show: the stored ones, then the pending message of each send of this
 *  conversation whose stored copy is not among them. */
export function displayed_messages(stored: readonly Message[], sends: readonly ChatSend[], conversation: Id | null): Message[] {
  const shown = [...stored];
  for (const send of sends) {
    if (send.conversation_id !== conversation) continue;
    if (send.user_message_id !== null && stored.some((m) => m.id === send.user_message_id)) continue;
    shown.push(send.pending);
  }
  return shown;
}
