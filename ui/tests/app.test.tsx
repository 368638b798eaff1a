// The root: loading screen, error screen with the chain, retry, and the layout once ready,
// against a scripted API.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { App } from '@/main/app';
import { startup_state_or_timeout } from '@/main/first_render';
import { createQueryClient } from '@/state/query_client';
import { ApiError, call } from '@/state/api_client';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function scriptApi(answers: Record<string, Array<{ status?: number; body: unknown }>>) {
  const calls: string[] = [];
  vi.stubGlobal('fetch', async (url: string) => {
    const op = url.replace('/api/', '');
    calls.push(op);
    // The first page, Conversations, finds an empty program.
    const queue = answers[op] ?? [{ body: op === 'get_gpu_utilization' ? { label: 'System Load', percent: 0 } : [] }];
    const answer = queue.length > 1 ? queue.shift()! : queue[0];
    return new Response(JSON.stringify(answer.body), { status: answer.status ?? 200 });
  });
  return calls;
}

const failed = {
  running: false,
  attempt: '1',
  value: { ok: false, error: 'failed to connect to database: unable to open database file' },
};

describe('App', () => {
  it('goes from loading to the error screen, and from retry to the layout', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const calls = scriptApi({
      get_startup_state: [{ body: { running: true, attempt: '1', value: null } }, { body: failed }],
      retry_startup: [{ body: { running: true, attempt: '2', value: failed.value } }],
    });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <App />
      </QueryClientProvider>,
    );
    expect(screen.getByText('Initializing System')).toBeTruthy();
    await screen.findByText('Database Initialization Failed');
    expect(screen.getByText('failed to connect to database: unable to open database file')).toBeTruthy();

    const ready = { running: false, attempt: '2', value: { ok: true } };
    scriptApi({
      get_startup_state: [{ body: ready }],
      retry_startup: [{ body: { running: true, attempt: '2', value: failed.value } }],
    });
    fireEvent.click(screen.getByRole('button', { name: 'Retry Initialization' }));
    // The old failure stays until the new attempt ends.
    expect(screen.getByText('Database Initialization Failed')).toBeTruthy();
    await screen.findByText('Start a conversation and let Kelvarin route the work.');
    expect(document.querySelector('.window-frame')).not.toBeNull();
    expect(calls[0]).toBe('get_startup_state');
    expect(console.log).toHaveBeenCalledWith('🏗️  App component rendering...');
  });
});

describe('first render', () => {
  const ready = { running: false, attempt: '1', value: { ok: true } };
  const cases: Array<{ name: string; answer: 'ready' | 'running' | 'never'; shows: 'layout' | 'loading' }> = [
    { name: 'start-up already ended: the page itself, no loading screen', answer: 'ready', shows: 'layout' },
    { name: 'start-up still running: the loading screen', answer: 'running', shows: 'loading' },
    { name: 'no answer in time: the loading screen', answer: 'never', shows: 'loading' },
  ];
  it.each(cases)('$name', async ({ answer, shows }) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    if (answer === 'never') vi.stubGlobal('fetch', () => new Promise(() => {}));
    else
      scriptApi({
        get_startup_state: [{ body: answer === 'ready' ? ready : { running: true, attempt: '1', value: null } }],
      });
    const client = createQueryClient();
    await startup_state_or_timeout(client, 50);
    render(
      <QueryClientProvider client={client}>
        <App />
      </QueryClientProvider>,
    );
    // What the first render drew, before any answer that comes after it.
    expect(document.querySelector('.window-frame') !== null).toBe(shows === 'layout');
    expect(screen.queryByText('Initializing System') !== null).toBe(shows === 'loading');
  });
});

describe('call', () => {
  it("throws a typed ApiError in the page's words, with the server message beside", async () => {
    scriptApi({
      get_all_settings: [
        { status: 503, body: { error: { message: 'the database has not finished starting', type: 'not_ready', code: 503 } } },
      ],
    });
    const error = await call('get_all_settings').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      message: 'The database is not ready yet. Wait a moment, then try again.',
      detail: 'the database has not finished starting',
      type: 'not_ready',
      status: 503,
      operation: 'get_all_settings',
    });
  });
});
