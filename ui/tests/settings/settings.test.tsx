// The Settings page: the readiness rules, the health check's waiting and failed states, and the
// saves of its fields.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { checklist, headline_and_next_step, health_cards, readiness_score } from '@/routes/settings/readiness';
import { Settings } from '@/routes/settings/settings';
import type { JobStatus, RuntimeHealth } from '@/state/records';
import { deferred, FakeApi, Failure } from '../support/fake_api';
import { renderWithKit } from '../support/render';

afterEach(cleanup);

const READY: RuntimeHealth = {
  ollama_url: 'http://127.0.0.1:11434',
  models: ['a:1', 'b:2'],
  chat_model: 'a:1',
  title_model: 'b:2',
  runtime_dir: '/work/kelvarin_runtime',
  python_command: 'python3',
  protoc_path: '/usr/bin/protoc',
  ollama_reachable: true,
  chat_model_installed: true,
  title_model_installed: true,
  native_tools_active: true,
  checked_at: '2026-12-17 10:00:00',
};

describe('readiness', () => {
  it.each([
    [
      'everything ready',
      {},
      5,
      'Local runtime is ready for chat, native tools, and optional Python extensions.',
      'Runtime looks healthy',
    ],
    [
      'no Python does not lower the score',
      { python_command: null },
      5,
      'Local runtime is ready for chat and native tools. Python is optional for advanced extensions.',
      'Runtime looks healthy',
    ],
    [
      'utility model missing',
      { title_model_installed: false },
      4,
      'Local runtime is ready for chat, native tools, and optional Python extensions.',
      'Pick utility model',
    ],
    [
      'server down',
      { ollama_reachable: false, models: [], chat_model_installed: false, title_model_installed: false },
      2,
      'Ollama is offline. Start it before expecting chat or orchestration to run.',
      'Start Ollama',
    ],
    [
      'chat model missing',
      { chat_model_installed: false },
      4,
      'Your selected runtime model is not installed yet. Pick an installed model or pull the missing one.',
      'Choose installed model',
    ],
    [
      'protoc missing',
      { protoc_path: null },
      4,
      'protoc is missing. Build and generation flows will stay blocked until it is available.',
      'Install protoc',
    ],
  ])('%s', (_n, change, score, headline, next) => {
    const h = { ...READY, ...change } as RuntimeHealth;
    expect(readiness_score(h)).toBe(score);
    expect(headline_and_next_step(h)).toEqual({ headline, next_step: next });
  });

  it('cards and checklist of a server that is down and a missing Python', () => {
    const h = {
      ...READY,
      ollama_reachable: false,
      models: [],
      chat_model_installed: false,
      title_model_installed: false,
      python_command: null,
    };
    const cards = health_cards(h);
    expect(cards[0]).toMatchObject({
      status: 'offline',
      ok: false,
      detail: 'Endpoint: http://127.0.0.1:11434. Start Ollama, then refresh this panel.',
    });
    expect(cards[3]).toMatchObject({ status: 'optional', ok: true, value: 'python (optional, not found)' });
    expect(
      checklist(h)
        .filter((c) => !c.done)
        .map((c) => c.title),
    ).toEqual(['Ollama reachable', 'Runtime model installed', 'Utility model ready']);
    expect(readiness_score(undefined)).toBe(0);
  });
});

function job(state: JobStatus['state'], result: unknown = null, error: string | null = null): JobStatus {
  return {
    id: 'j1',
    kind: 'check_runtime_health',
    key: 'runtime_health',
    state,
    phase: '',
    info: {},
    result,
    error,
  } as JobStatus;
}

function api(settings: Record<string, string>, status: () => JobStatus | Promise<JobStatus>) {
  return new FakeApi({
    get_all_settings: () => settings,
    list_ollama_models: () => ({ models: ['a:1', 'b:2'], error: null }),
    check_runtime_health: () => ({ job_id: 'j1' }),
    get_job_status: () => status(),
    save_setting: () => ({ ok: true as const }),
  });
}

describe('the page', () => {
  it('shows the checking text until the check answers, then the report with its time', async () => {
    const held = deferred<JobStatus>();
    renderWithKit(<Settings />, { api: api({}, () => held.promise) });
    expect((await screen.findAllByText('Checking local runtime health...')).length).toBeGreaterThan(0);
    held.resolve(job('completed', { ...READY, python_command: null }));
    expect((await screen.findByText('Last check: 2026-12-17 10:00:00 UTC')).textContent).toBeTruthy();
    expect(screen.getByText('5/5')).toBeTruthy();
    expect(screen.queryByText('Checking local runtime health...')).toBeNull();
  });

  it('shows an error when the check fails', async () => {
    renderWithKit(<Settings />, { api: api({}, () => job('failed', null, 'probe crashed')) });
    expect((await screen.findByRole('alert')).textContent).toBe('The runtime health check failed: probe crashed');
  });

  it('keeps a stored model that the server does not list as the selected one, and saves a change', async () => {
    const fake = api({ default_chat_model: 'gone:7', title_generator_model: 'b:2' }, () => job('completed', READY));
    const { container } = renderWithKit(<Settings />, { api: fake });
    const select = () => container.querySelector('[data-field="default_chat_model"]') as HTMLSelectElement;
    await waitFor(() => expect(select().selectedOptions[0]?.textContent).toBe('gone:7 (not installed)'));
    fireEvent.change(select(), { target: { value: 'b:2' } });
    await waitFor(() => expect(fake.callsOf('save_setting')).toEqual([{ key: 'default_chat_model', value: 'b:2' }]));
  });

  it('stores a number field as typed when it is left, with no clamping', async () => {
    const fake = api({ max_iterations: '10' }, () => job('completed', READY));
    const { container } = renderWithKit(<Settings />, { api: fake });
    const field = () => container.querySelector('[data-field="max_iterations"]') as HTMLInputElement;
    await waitFor(() => expect(field().value).toBe('10'));
    fireEvent.change(field(), { target: { value: '500' } });
    expect(fake.callsOf('save_setting')).toEqual([]);
    fireEvent.blur(field());
    await waitFor(() => expect(fake.callsOf('save_setting')).toEqual([{ key: 'max_iterations', value: '500' }]));
  });

  it("shows a refused value's reason under its field, keeps what was typed, and clears it on a good save", async () => {
    const refusal = 'Maximum tool iterations must be a whole number from 1 to 50.';
    const fake = api({ max_iterations: '10' }, () => job('completed', READY));
    fake.on('save_setting', ({ value }) =>
      value === '500' ? new Failure(refusal, 'invalid_request', 400) : { ok: true as const },
    );
    const { container } = renderWithKit(<Settings />, { api: fake });
    const field = () => container.querySelector('[data-field="max_iterations"]') as HTMLInputElement;
    await waitFor(() => expect(field().value).toBe('10'));
    fireEvent.change(field(), { target: { value: '500' } });
    fireEvent.blur(field());
    await waitFor(() => expect(container.querySelector('[data-refusal="max_iterations"]')?.textContent).toBe(refusal));
    expect(field().value).toBe('500');
    expect(field().getAttribute('aria-invalid')).toBe('true');
    fireEvent.change(field(), { target: { value: '12' } });
    fireEvent.blur(field());
    await waitFor(() => expect(container.querySelector('[data-refusal="max_iterations"]')).toBeNull());
  });
});
