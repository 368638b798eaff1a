// The conversation list: which rows the sidebar draws (the focused row stays with its neighbours
// when scrolled away), and how often the page asks for the list: once per change a send makes,
// never for a message that leaves the list as it was.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { drawn_rows, list_changed_by_message } from '@/routes/conversations/logic/conversation_list';
import type { Conversation, JobStatus, Message } from '@/state/records';
import { renderPage } from './support/render';

describe('drawn_rows', () => {
  const range = { startIndex: 40, endIndex: 50, overscan: 2, count: 100 };
  const span = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

  it.each<[string, typeof range, number | null, number[]]>([
    ['nothing focused: the rows in view and the overscan', range, null, span(38, 52)],
    ['a focused row in view changes nothing', range, 45, span(38, 52)],
    ['a focused row far above is kept with both neighbours', range, 10, [9, 10, 11, ...span(38, 52)]],
    ['a focused row far below is kept with both neighbours', range, 90, [...span(38, 52), 89, 90, 91]],
    ['a focused row beside the overscan joins it without doubles', range, 53, span(38, 54)],
    ['the first row has no neighbour above', range, 0, [0, 1, ...span(38, 52)]],
    ['the last row has no neighbour below', range, 99, [...span(38, 52), 98, 99]],
    ['a focused row no longer listed is ignored', range, 100, span(38, 52)],
    ['the overscan stops at the list ends', { startIndex: 0, endIndex: 3, overscan: 8, count: 5 }, null, span(0, 4)],
  ])('%s', (_name, r, focused, rows) => {
    expect(drawn_rows(r, focused)).toEqual(rows);
  });
});

describe('list_changed_by_message', () => {
  const list: Conversation[] = [
    { id: '3', title: 'Top', created_at: '2026-01-01 00:00:00' },
    { id: '2', title: 'Below', created_at: '2026-01-01 00:00:00' },
  ];
  it.each<[string, Conversation[] | undefined, string, boolean, boolean]>([
    ['the top conversation stays on top', list, '3', false, false],
    ['a conversation below moves to the top', list, '2', false, true],
    ['a new conversation is not listed yet', list, '9', false, true],
    ['a new title changes the top row', list, '3', true, true],
    ['a list not read yet', undefined, '3', false, true],
    ['an empty list', [], '3', false, true],
  ])('%s', (_name, l, conversation, titled, changed) => {
    expect(list_changed_by_message(l, conversation, titled)).toBe(changed);
  });
});

describe('asking for the list around a send', () => {
  // jsdom lays nothing out: the list's scrolling area is given a height, so rows are drawn.
  beforeEach(() => {
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
    vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(288);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  const conversation = (id: string, title: string): Conversation => ({ id, title, created_at: '2026-01-01 00:00:00' });
  const message = (conversation_id: string): Message => ({
    id: `${conversation_id}0`,
    conversation_id,
    role: 'assistant',
    content: 'Earlier reply',
    created_at: '2026-01-01 00:00:00',
    hide_evidence: false,
    attachments: [],
  });

  /** A program whose list changes as a send would change it: the conversation moves to the top
   *  when the message is stored, and a new one gets its title when the job ends. */
  function program(initial: Conversation[]) {
    let list = [...initial];
    let job_state: JobStatus['state'] = 'running';
    let sent: { conversation_id: string; titled: boolean } | null = null;
    const to_top = (c: Conversation) => [c, ...list.filter((o) => o.id !== c.id)];
    const api = {
      list_conversations: () => list,
      list_jobs: () => [],
      get_gpu_utilization: () => ({ label: 'System Load', percent: 0 }),
      // A conversation listed before the send already holds a message, so it gets no new title.
      load_conversation_messages: (args: { conversation_id: string }) =>
        initial.some((c) => c.id === args.conversation_id) ? [message(args.conversation_id)] : [],
      list_execution_runs: () => [],
      list_artifacts: () => [],
      list_work_items: () => [],
      send_chat_message: (args: { conversation_id: string | null; generate_title: boolean }) => {
        const id = args.conversation_id ?? '100';
        list = to_top(list.find((c) => c.id === id) ?? conversation(id, 'New Conversation'));
        sent = { conversation_id: id, titled: args.generate_title || args.conversation_id === null };
        return { job_id: '77', conversation_id: id, user_message_id: '78' };
      },
      get_job_status: () => ({
        id: '77',
        kind: 'send_chat_message',
        key: `conversation:${sent?.conversation_id}`,
        state: job_state,
        phase: '',
        info: { conversation_id: sent?.conversation_id },
        result: job_state === 'completed' ? { conversation_id: sent?.conversation_id, run_id: null } : null,
        error: null,
      }),
    };
    const end = () => {
      if (sent?.titled) list = list.map((c) => (c.id === sent!.conversation_id ? { ...c, title: 'Greeting' } : c));
      job_state = 'completed';
    };
    return { api, end };
  }

  it.each<[string, Conversation[], string | null, number]>([
    ['a new conversation: once for its row, once for its title', [], null, 2],
    ['a message in the conversation on top: not at all', [conversation('1', 'Top'), conversation('2', 'Below')], '1', 0],
    ['a message in a conversation below: once, as it moves up', [conversation('1', 'Top'), conversation('2', 'Below')], '2', 1],
  ])('%s', async (_name, initial, open, asks) => {
    const { api, end } = program(initial);
    const view = renderPage('/', { api: api as never });
    if (open !== null) {
      const row = await waitFor(() => {
        const button = view.container.querySelector(`[data-conversation-id="${open}"] button`);
        expect(button).not.toBeNull();
        return button!;
      });
      fireEvent.click(row);
      await waitFor(() => expect(view.container.querySelector('[aria-current="true"]')).not.toBeNull());
    }
    await waitFor(() => expect(view.api.callsOf('list_conversations')).toHaveLength(1));
    const area = view.container.querySelector('textarea')!;
    fireEvent.change(area, { target: { value: 'hi' } });
    fireEvent.keyDown(area, { key: 'Enter' });
    await waitFor(() => expect(view.api.callsOf('get_job_status').length).toBeGreaterThan(0));
    const loads = view.api.callsOf('load_conversation_messages').length;
    end();
    // The job's end reloads the messages together with anything else it changed.
    await waitFor(() => expect(view.api.callsOf('load_conversation_messages').length).toBeGreaterThan(loads), {
      timeout: 3000,
    });
    if (open === null) await waitFor(() => expect(screen.getAllByText('Greeting').length).toBeGreaterThan(0));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(view.api.callsOf('list_conversations')).toHaveLength(1 + asks);
  });
});
