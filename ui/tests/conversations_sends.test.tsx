// Sends in two conversations at once, against a scripted API: each conversation keeps its own
// busy state, composer and reply whatever the other does, a reply shows in its conversation when
// its job ends (no re-opening), and the run a quick send made is the one the trace selects.
import { describe, expect, it } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ExecutionRun, JobState, JobStatus, Message } from '@/state/records';
import { withLaidOutSidebar } from './support/laid_out';
import { renderPage } from './support/render';

withLaidOutSidebar();

// Jobs are polled once a second.
const SLOW = { timeout: 4000 };

function message(id: string, conversation_id: string, role: string, content: string): Message {
  return { id, conversation_id, role, content, created_at: '2026-01-01 10:00:00', hide_evidence: false, attachments: [] };
}

function run(id: string, conversation_id: string): ExecutionRun {
  return {
    id,
    conversation_id,
    user_query: `query ${id}`,
    status: 'completed',
    final_response: 'done',
    error_message: null,
    started_at: `2026-01-01 10:00:0${id.length}`,
    finished_at: null,
  };
}

/** A program with conversations A ("1") and B ("2") whose sends end when the test says so. */
function program() {
  const stored: Record<string, Message[]> = { '1': [], '2': [] };
  const runs: Record<string, ExecutionRun[]> = { '1': [run('10', '1')], '2': [] };
  const jobs: Record<string, { state: JobState; conversation: string; run: string }> = {};
  const end = (job_id: string, reply: string) => {
    const job = jobs[job_id];
    stored[job.conversation].push(message(`r${job_id}`, job.conversation, 'assistant', reply));
    runs[job.conversation].unshift(run(job.run, job.conversation));
    job.state = 'completed';
  };
  const status = (job_id: string): JobStatus => {
    const job = jobs[job_id];
    return {
      id: job_id,
      kind: 'send_chat_message',
      key: `conversation:${job.conversation}`,
      state: job.state,
      phase: '',
      info: {},
      result: job.state === 'completed' ? { conversation_id: job.conversation, run_id: job.run, title: null } : null,
      error: null,
    };
  };
  const api = {
    list_conversations: () => [
      { id: '1', title: 'Alpha', created_at: '2026-01-01 10:00:00' },
      { id: '2', title: 'Beta', created_at: '2026-01-01 10:00:00' },
    ],
    list_jobs: () => [],
    get_gpu_utilization: () => ({ label: 'System Load', percent: 0 }),
    load_conversation_messages: ({ conversation_id }: { conversation_id: string }) => [...stored[conversation_id]],
    list_execution_runs: ({ conversation_id }: { conversation_id: string }) => [...runs[conversation_id]],
    list_execution_events: () => [],
    list_artifacts: () => [],
    list_work_items: () => [],
    send_chat_message: ({ conversation_id, text }: { conversation_id: string; text: string }) => {
      const job_id = `j${conversation_id}`;
      stored[conversation_id].push(message(`u${conversation_id}`, conversation_id, 'user', text));
      // The run id grows with each send, so the newest run is listed first.
      jobs[job_id] = { state: 'running', conversation: conversation_id, run: `${conversation_id}${'0'.repeat(3)}` };
      return { job_id, conversation_id, user_message_id: `u${conversation_id}` };
    },
    get_job_status: ({ job_id }: { job_id: string }) => status(job_id),
  };
  return { api, end };
}

function open(container: HTMLElement, id: string) {
  fireEvent.click(within(container.querySelector(`.conversation-row[data-conversation-id="${id}"]`)!).getAllByRole('button')[0]);
}

function send(container: HTMLElement, text: string) {
  const area = container.querySelector('textarea')!;
  fireEvent.change(area, { target: { value: text } });
  fireEvent.keyDown(area, { key: 'Enter' });
}

describe('sends in two conversations', () => {
  it('keep their own busy state and replies; a reply shows without re-opening its conversation', async () => {
    const { api, end } = program();
    const { container, api: calls, client } = renderPage('/', { api: api as never });
    const list_reads = () => calls.callsOf('list_conversations').length;
    await waitFor(() => expect(container.querySelector('.conversation-row[data-conversation-id="2"]')).not.toBeNull());
    const title = () => container.querySelector('.workspace-title')!.textContent;
    const thinking = () => container.querySelector('.thinking-bubble') !== null;
    const send_disabled = () => container.querySelector<HTMLButtonElement>('.send-button')!.disabled;

    open(container, '1');
    await waitFor(() => expect(title()).toBe('Alpha'));
    send(container, 'slow in A');
    await screen.findByText('slow in A');
    await waitFor(() => expect(thinking()).toBe(true));

    // B is free while A works, and sends on its own.
    open(container, '2');
    await waitFor(() => expect(title()).toBe('Beta'));
    expect(thinking()).toBe(false);
    send(container, 'quick in B');
    await screen.findByText('quick in B');
    expect(thinking()).toBe(true);

    // Back to A: still busy, its composer refuses a second message.
    open(container, '1');
    await waitFor(() => expect(title()).toBe('Alpha'));
    expect(thinking()).toBe(true);
    fireEvent.change(container.querySelector('textarea')!, { target: { value: 'again' } });
    expect(send_disabled()).toBe(true);

    // B ends while A is shown (the page marks B's messages to be read again): A stays busy.
    const b_marked = () => client.getQueryState(['load_conversation_messages', { conversation_id: '2' }])?.isInvalidated;
    expect(b_marked()).toBe(false);
    act(() => end('j2', 'Reply to B.'));
    await waitFor(() => expect(b_marked()).toBe(true), SLOW);
    expect(thinking()).toBe(true);
    expect(send_disabled()).toBe(true);

    // A ends while shown: its reply comes in, the busy state goes, its own run is selected.
    act(() => end('j1', 'Reply to A.'));
    await screen.findByText('Reply to A.', undefined, SLOW);
    await waitFor(() => expect(thinking()).toBe(false));
    expect(send_disabled()).toBe(false);
    await waitFor(() =>
      expect(container.querySelector('.trace-run[aria-pressed="true"]')?.getAttribute('data-run-id')).toBe('1000'),
    );

    // B holds its reply.
    open(container, '2');
    await screen.findByText('Reply to B.');
    expect(thinking()).toBe(false);
    // Neither send read the whole list again.
    expect(list_reads()).toBe(1);
  });
});
