// The page's state rules: the reset on a change of conversation, the followed run, the pending
// message of a send, and the chat's "near the end" test.
import { describe, expect, it } from 'vitest';
import type { Message } from '@/state/records';
import {
  followed_run,
  INITIAL_WORKSPACE,
  workspace_reducer,
  type WorkspaceState,
} from '@/routes/conversations/state/workspace_state';
import { displayed_messages, type ChatSend } from '@/routes/conversations/state/use_chat_send';
import { near_end } from '@/routes/conversations/state/use_chat_scroll';

const busy: WorkspaceState = {
  ...INITIAL_WORKSPACE,
  selected_conversation: '1',
  selected_run_id: '9',
  prefill_text: 'typed',
  selected_artifacts: [{ id: '5' } as never],
  selected_artifact: { id: '5' } as never,
  selected_work_item: { id: '6' } as never,
  workspace_sessions: ['artifact:5'],
  active_workspace_key: 'artifact:5',
};

describe('workspace reset', () => {
  it.each([
    ['another conversation', '2'],
    ['no conversation', null],
  ])('selecting %s clears the conversation-bound selections only', (_name, id) => {
    const next = workspace_reducer(busy, { type: 'select_conversation', id });
    expect(next).toEqual({ ...INITIAL_WORKSPACE, selected_conversation: id, selected_run_id: '9', prefill_text: 'typed' });
  });

  it('selecting the same conversation again changes nothing', () => {
    expect(workspace_reducer(busy, { type: 'select_conversation', id: '1' })).toBe(busy);
  });
});

describe('followed run', () => {
  const runs = [{ id: '3' }, { id: '2' }, { id: '1' }];
  it.each([
    [runs, null, '3'],
    [runs, '2', '2'],
    [runs, '7', '3'],
    [[], '2', null],
    [[], null, null],
  ])('runs %j with %j selected -> %j', (list, selected, next) => expect(followed_run(list, selected)).toBe(next));
});

const msg = (id: string, conversation_id = 'c'): Message => ({
  id,
  conversation_id,
  role: 'user',
  content: id,
  created_at: '2026-01-01 00:00:00',
  hide_evidence: false,
  attachments: [],
});
const send = (over: Partial<ChatSend>): ChatSend => ({
  job_id: 'j',
  conversation_id: 'c',
  user_message_id: null,
  pending: msg('-1'),
  ...over,
});

describe('pending message of a send', () => {
  it.each([
    ['no send', [msg('1')], null, 'c', ['1']],
    ['starting in an open conversation', [msg('1')], send({ job_id: null }), 'c', ['1', '-1']],
    ['starting a new conversation', [], send({ job_id: null, conversation_id: null }), null, ['-1']],
    ['stored copy not loaded yet', [msg('1')], send({ user_message_id: '2' }), 'c', ['1', '-1']],
    ['stored copy loaded', [msg('1'), msg('2')], send({ user_message_id: '2' }), 'c', ['1', '2']],
    ['another conversation is shown', [msg('8', 'd')], send({}), 'd', ['8']],
  ])('%s', (_name, stored, s, conversation, ids) => {
    expect(displayed_messages(stored as Message[], s as ChatSend | null, conversation as string | null).map((m) => m.id)).toEqual(
      ids,
    );
  });
});

describe('near the end of the chat', () => {
  it.each([
    [1000, 850, 0, false],
    [1000, 851, 0, true],
    [1000, 0, 900, true],
  ])('height %d, top %d, client %d -> %s', (scrollHeight, scrollTop, clientHeight, near) => {
    expect(near_end({ scrollHeight, scrollTop, clientHeight })).toBe(near);
  });
});
