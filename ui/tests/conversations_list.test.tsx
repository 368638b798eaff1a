// The conversation list: which rows the sidebar draws (the focused row stays with its neighbours
// when scrolled away), and the page's copy of the list: a send, a new conversation or a delete
// shows at once without asking the program for the whole list; a generated title is asked for.
import { describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { drawn_rows, moved_to_top } from '@/routes/conversations/logic/conversation_list';
import type { Conversation, JobStatus, Message } from '@/state/records';
import { withLaidOutSidebar } from './support/laid_out';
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

describe('moved_to_top', () => {
  const c = (id: string, title = `C${id}`): Conversation => ({ id, title, created_at: '2026-01-01 00:00:00' });
  const list = [c('3'), c('2'), c('1')];
  const ids = (l: readonly Conversation[]) => l.map((x) => `${x.id}:${x.title}`);
  it.each<[string, Conversation[], string, string[]]>([
    ['the top conversation stays', list, '3', ['3:C3', '2:C2', '1:C1']],
    ['one below moves up with its title', list, '1', ['1:C1', '3:C3', '2:C2']],
    ['one not listed is new, with the title it was created with', list, '9', ['9:New Conversation', '3:C3', '2:C2', '1:C1']],
    ['the first of an empty list', [], '9', ['9:New Conversation']],
  ])('%s', (_name, l, conversation, shown) => {
    expect(ids(moved_to_top(l, conversation, '2026-02-02 00:00:00'))).toEqual(shown);
  });
  it('hands back the same list when nothing moves, so nothing is drawn again', () => {
    expect(moved_to_top(list, '3', '')).toBe(list);
  });
});

describe('asking for the list around a send', () => {
  withLaidOutSidebar();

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
   *  when the message is stored, and a new one gets its title when the job ends, which the job's
   *  result carries. A job that fails answers no result, though its title may be stored. */
  function program(initial: Conversation[], ends: JobStatus['state'] = 'completed') {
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
        result:
          job_state === 'completed'
            ? { conversation_id: sent?.conversation_id, run_id: null, title: sent?.titled ? 'Greeting' : null }
            : null,
        error: null,
      }),
    };
    const end = () => {
      if (sent?.titled) list = list.map((c) => (c.id === sent!.conversation_id ? { ...c, title: 'Greeting' } : c));
      job_state = ends;
    };
    return { api, end };
  }

  const titles = (container: HTMLElement) => [...container.querySelectorAll('.conversation-title')].map((t) => t.textContent);

  it.each<[string, Conversation[], string | null, number, string[], JobStatus['state']?]>([
    ['a new conversation: on top at once, its title from the send, not asked', [], null, 0, ['Greeting']],
    ['a new conversation whose send fails: its title asked for once', [], null, 1, ['Greeting'], 'failed'],
    [
      'a message in the conversation on top: not asked',
      [conversation('1', 'Top'), conversation('2', 'Below')],
      '1',
      0,
      ['Top', 'Below'],
    ],
    [
      'a message in one below: moved up, not asked',
      [conversation('1', 'Top'), conversation('2', 'Below')],
      '2',
      0,
      ['Below', 'Top'],
    ],
  ])('%s', async (_name, initial, open, asks, shown, ends) => {
    // The conversation an earlier case opened is not open here.
    window.sessionStorage.clear();
    const { api, end } = program(initial, ends);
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
    // While it runs the conversation is already on top.
    expect(titles(view.container)[0]).toBe(open === null ? 'New Conversation' : shown[0]);
    const loads = view.api.callsOf('load_conversation_messages').length;
    const before_end = view.api.calls.length;
    end();
    // The job's end reloads the messages together with anything else it changed.
    await waitFor(() => expect(view.api.callsOf('load_conversation_messages').length).toBeGreaterThan(loads), {
      timeout: 3000,
    });
    await waitFor(() => expect(titles(view.container)).toEqual(shown));
    // The end is handled when the thinking state goes: its reads have gone out by then, and the
    // lists, no longer polled, are not read once more.
    await waitFor(() => expect(view.container.querySelector('.thinking-bubble')).toBeNull());
    expect(view.api.callsOf('list_conversations')).toHaveLength(1 + asks);
    // The end reads the conversation's other lists once each, and no more.
    const after_end = view.api.calls.slice(before_end).map((c) => c.operation);
    for (const op of ['list_execution_runs', 'list_artifacts', 'list_work_items'])
      expect(
        after_end.filter((o) => o === op),
        op,
      ).toHaveLength(1);
  });

  it('a new conversation and a deleted one show at once, without asking for the list', async () => {
    const view = renderPage('/', {
      api: {
        ...program([conversation('1', 'Top'), conversation('2', 'Below')]).api,
        create_conversation: () => ({ conversation_id: '5' }),
        delete_conversation: () => ({ deleted: true }),
      } as never,
    });
    await waitFor(() => expect(titles(view.container)).toEqual(['Top', 'Below']));
    fireEvent.click(screen.getByText('New Conversation', { selector: 'button' }));
    await waitFor(() => expect(titles(view.container)).toEqual(['New Conversation', 'Top', 'Below']));
    fireEvent.click(view.container.querySelector('[data-conversation-id="1"] button[title="Delete conversation"]')!);
    await waitFor(() => expect(titles(view.container)).toEqual(['New Conversation', 'Below']));
    expect(view.api.callsOf('list_conversations')).toHaveLength(1);
  });
});
