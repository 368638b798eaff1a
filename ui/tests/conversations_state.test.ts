// The page's state rules: the reset on a change of conversation, the followed run (also one a
// send just made), the sends of several conversations with their busy states and pending
// messages, and the chat's "near the end" test.
import { describe, expect, it } from 'vitest';
import type { Message } from '@/state/records';
import {
  followed_run,
  INITIAL_WORKSPACE,
  workspace_reducer,
  type WorkspaceState,
} from '@/routes/conversations/state/workspace_state';
import {
  displayed_messages,
  is_busy,
  sends_reducer,
  type ChatSend,
  type SendAction,
} from '@/routes/conversations/logic/chat_sends';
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

  // A quick reply: its run is selected before a list holding it has been read.
  const awaited = { id: '4', since: 1000 };
  it.each([
    ['a list read before the run existed keeps it', runs, '4', 999, '4'],
    ['an empty list read before it keeps it (first message)', [], '4', 0, '4'],
    ['the list that holds it keeps it', [{ id: '4' }, ...runs], '4', 1500, '4'],
    ['a list read after it that leaves it out moves to the newest', runs, '4', 1500, '3'],
    ['another run selected since is not held', runs, '9', 999, '3'],
  ])('%s', (_name, list, selected, listed_at, next) => expect(followed_run(list, selected, awaited, listed_at)).toBe(next));

  it('a run chosen by the user is no longer awaited; a new conversation forgets it', () => {
    const waiting = workspace_reducer(busy, { type: 'select_run', id: '4', awaited_since: 1000 });
    expect(waiting.awaited_run).toEqual({ id: '4', since: 1000 });
    expect(workspace_reducer(waiting, { type: 'select_run', id: '4' }).awaited_run).toBeNull();
    expect(workspace_reducer(waiting, { type: 'select_conversation', id: '2' }).awaited_run).toBeNull();
  });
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
  ended: false,
  ...over,
});

describe('pending messages of the sends', () => {
  it.each([
    ['no send', [msg('1')], [], 'c', ['1']],
    ['starting in an open conversation', [msg('1')], [send({ job_id: null })], 'c', ['1', '-1']],
    ['starting a new conversation', [], [send({ job_id: null, conversation_id: null })], null, ['-1']],
    ['stored copy not loaded yet', [msg('1')], [send({ user_message_id: '2' })], 'c', ['1', '-1']],
    ['stored copy loaded', [msg('1'), msg('2')], [send({ user_message_id: '2' })], 'c', ['1', '2']],
    ['another conversation is shown', [msg('8', 'd')], [send({})], 'd', ['8']],
    [
      'each conversation shows its own',
      [msg('8', 'd')],
      [send({}), send({ job_id: 'k', conversation_id: 'd', pending: msg('-2', 'd') })],
      'd',
      ['8', '-2'],
    ],
  ])('%s', (_name, stored, sends, conversation, ids) => {
    expect(displayed_messages(stored, sends, conversation).map((m) => m.id)).toEqual(ids);
  });
});

describe('sends of several conversations', () => {
  const started = (job_id: string, conversation_id: string) => ({ job_id, conversation_id, user_message_id: `m${job_id}` });
  const a = msg('-1', '');
  const b = msg('-2', 'B');
  const replay = (actions: SendAction[]) => actions.reduce(sends_reducer, [] as ChatSend[]);
  const summary = (sends: ChatSend[]) => sends.map((s) => `${s.conversation_id}:${s.job_id ?? '-'}${s.ended ? ':ended' : ''}`);

  it.each<[string, SendAction[], string[]]>([
    [
      'a send in A, then one in B: both kept',
      [
        { type: 'submitted', pending: msg('-1', 'A'), conversation_id: 'A' },
        { type: 'started', pending_id: '-1', started: started('1', 'A') },
        { type: 'submitted', pending: b, conversation_id: 'B' },
        { type: 'started', pending_id: '-2', started: started('2', 'B') },
      ],
      ['A:1', 'B:2'],
    ],
    [
      'a send with no conversation takes the one it made',
      [
        { type: 'submitted', pending: a, conversation_id: null },
        { type: 'started', pending_id: '-1', started: started('1', 'N') },
      ],
      ['N:1'],
    ],
    [
      'a refused send goes; the other stays',
      [
        { type: 'submitted', pending: msg('-1', 'A'), conversation_id: 'A' },
        { type: 'submitted', pending: b, conversation_id: 'B' },
        { type: 'refused', pending_id: '-1' },
      ],
      ['B:-'],
    ],
    [
      'a job listed before its start answered is held once',
      [
        { type: 'submitted', pending: b, conversation_id: 'B' },
        { type: 'found', started: started('2', 'B'), pending: msg('-9', 'B') },
        { type: 'started', pending_id: '-2', started: started('2', 'B') },
        { type: 'found', started: started('2', 'B'), pending: msg('-8', 'B') },
      ],
      ['B:2'],
    ],
    [
      'an ended send stays until its reply is read back',
      [
        { type: 'found', started: started('1', 'A'), pending: a },
        { type: 'found', started: started('2', 'B'), pending: b },
        { type: 'ended', job_id: '1' },
      ],
      ['A:1:ended', 'B:2'],
    ],
    [
      'a shown send goes, the other runs on',
      [
        { type: 'found', started: started('1', 'A'), pending: a },
        { type: 'found', started: started('2', 'B'), pending: b },
        { type: 'ended', job_id: '1' },
        { type: 'shown', job_id: '1' },
      ],
      ['B:2'],
    ],
  ])('%s', (_name, actions, expected) => expect(summary(replay(actions))).toEqual(expected));

  it.each([
    ['starting', [send({ job_id: null })], 'c', true],
    ['running', [send({})], 'c', true],
    ['ended, reply not read back yet', [send({ job_id: 'done', ended: true })], 'c', true],
    ['its job unknown to the program', [send({ job_id: 'gone' })], 'c', false],
    ['busy elsewhere only', [send({ conversation_id: 'd' })], 'c', false],
    ['no conversation open, a new one starting', [send({ job_id: null, conversation_id: null })], null, true],
  ])('busy while %s', (_name, sends, conversation, busy) => {
    expect(is_busy(sends, conversation, (job_id) => job_id === 'j')).toBe(busy);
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
