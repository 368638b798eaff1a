// The two workshop pages against the fake API: failures stay visible (list, create, save), the
// details view's save state follows the stored row, and drafts survive what should not reset them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Planner, Supervisor } from '@/state/records';
import { deferred, Failure, FakeApi } from '../support/fake_api';
import { renderPage } from '../support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const supervisor = (over: Partial<Supervisor> = {}): Supervisor => ({
  id: '900719925474099312',
  name: 'Web Scout',
  description: 'Finds pages',
  instructions: 'Search first.',
  model: 'ghost-model',
  domain: 'web',
  version: '1.0.0',
  code: '',
  bypass_synthesizer: false,
  fast_path_keywords: null,
  verification_agent_id: null,
  routing_priority: 0,
  hide_evidence: false,
  report_style: 'detailed',
  skip_fast_path_if_artifacts: false,
  artifact_fast_path_keywords: null,
  ...over,
});

const planner = (over: Partial<Planner> = {}): Planner => ({
  id: '11',
  name: 'Web planner',
  description: null,
  instructions: 'Plan the web.',
  model: null,
  domain: 'web',
  version: null,
  code: 'fn route() {}',
  ...over,
});

function supervisorApi(rows: Supervisor[]) {
  return new FakeApi({
    list_supervisors: () => rows,
    list_ollama_models: () => ({ models: ['llama3:8b'], error: null }),
    list_agents: () => [],
    list_supervisor_agents: () => [],
    list_supervisor_tools: () => [],
  });
}

describe('supervisors workshop', () => {
  it('shows a list that failed to load with a retry, not an empty grid', async () => {
    let fail = true;
    const api = supervisorApi([supervisor()]).on('list_supervisors', () =>
      fail ? new Failure('database is locked', 'operation_failed', 500) : [supervisor()],
    );
    renderPage('/supervisors', { api });
    const alert = await screen.findByText('Supervisors could not be loaded.');
    expect(alert.parentElement?.textContent).toContain('database is locked');
    expect(screen.queryByText('No supervisors found')).toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Web Scout')).toBeTruthy();
  });

  it('keeps the dialog open with the error when a create is refused, and sends every field', async () => {
    const api = supervisorApi([]).on(
      'create_supervisor',
      () => new Failure('failed to create supervisor: UNIQUE constraint failed: supervisors.domain', 'operation_failed', 500),
    );
    renderPage('/supervisors', { api });
    fireEvent.click(await screen.findByRole('button', { name: /Deploy New Node/ }));
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByPlaceholderText('e.g. Research Orchestrator'), { target: { value: 'Second web' } });
    fireEvent.change(within(dialog).getByPlaceholderText('e.g. web'), { target: { value: 'web' } });
    fireEvent.click(within(dialog).getByRole('button', { name: /Deploy Node/ }));
    expect(await within(dialog).findByText("A supervisor for the domain 'web' already exists.")).toBeTruthy();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(api.callsOf('create_supervisor')[0]).toEqual({
      supervisor: expect.objectContaining({
        name: 'Second web',
        domain: 'web',
        model: null,
        routing_priority: 0,
        report_style: 'detailed',
        hide_evidence: false,
        bypass_synthesizer: false,
      }),
    });
  });

  it('keeps a priority as typed until it reads as a number and blocks the save meanwhile', async () => {
    renderPage('/supervisors', { api: supervisorApi([]) });
    fireEvent.click(await screen.findByRole('button', { name: /Deploy New Node/ }));
    const dialog = screen.getByRole('dialog');
    const priority = within(dialog)
      .getAllByRole('textbox')
      .find((el) => el.getAttribute('inputmode') === 'numeric') as HTMLInputElement;
    fireEvent.change(priority, { target: { value: '-' } });
    expect(priority.value).toBe('-');
    expect((within(dialog).getByRole('button', { name: /Deploy Node/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(priority, { target: { value: '-4' } });
    expect((within(dialog).getByRole('button', { name: /Deploy Node/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('details: draft after an edit, saving blocks a second save, synced after success, error keeps the edit', async () => {
    let stored = supervisor();
    const pending = deferred<{ ok: true } | Failure>();
    const api = supervisorApi([])
      .on('list_supervisors', () => [stored])
      .on('update_supervisor', () => pending.promise);
    renderPage('/supervisors', { api });
    fireEvent.click(await screen.findByRole('button', { name: 'Web Scout' }));
    const preamble = (await screen.findByLabelText('Preamble')) as HTMLTextAreaElement;
    // the stored model the list lacks still shows as selected
    expect((screen.getByLabelText('Model Assignment') as HTMLSelectElement).value).toBe('ghost-model');
    for (const text of ['Search', 'Search first', 'Search first, then read.'])
      fireEvent.change(preamble, { target: { value: text } });
    expect(screen.getAllByText('Draft').length).toBeGreaterThan(0);
    expect(api.callsOf('list_supervisor_agents')).toHaveLength(1);
    expect(api.callsOf('list_supervisor_tools')).toHaveLength(1);

    const save = screen.getByRole('button', { name: /Save & Deploy Node/ }) as HTMLButtonElement;
    fireEvent.click(save);
    await waitFor(() => expect(save.disabled).toBe(true));
    fireEvent.click(save);
    stored = { ...stored, instructions: 'Search first, then read.' };
    await act(async () => pending.resolve({ ok: true }));
    await waitFor(() => expect(screen.getAllByText('Synced').length).toBeGreaterThan(0));
    expect(api.callsOf('update_supervisor')).toHaveLength(1);
    expect(api.callsOf('update_supervisor')[0]).toEqual({
      supervisor: expect.objectContaining({ id: stored.id, instructions: 'Search first, then read.', model: 'ghost-model' }),
    });

    api.on(
      'update_supervisor',
      () => new Failure('failed to update supervisor: UNIQUE constraint failed: supervisors.domain', 'operation_failed', 500),
    );
    fireEvent.change(preamble, { target: { value: 'Changed again' } });
    fireEvent.click(save);
    expect(await screen.findAllByText(/A supervisor for the domain 'web' already exists\./)).not.toHaveLength(0);
    expect(screen.getAllByText('Error').length).toBeGreaterThan(0);
    expect(preamble.value).toBe('Changed again');
    expect(api.callsOf('list_supervisor_agents')).toHaveLength(1);
  });

  it('says so when the model server does not answer', async () => {
    const api = supervisorApi([]).on('list_ollama_models', () => ({ models: [], error: 'model server timed out' }));
    renderPage('/supervisors', { api });
    fireEvent.click(await screen.findByRole('button', { name: /Deploy New Node/ }));
    expect(await screen.findByText('model server unreachable')).toBeTruthy();
  });
});

describe('planners workshop', () => {
  function plannerApi(rows: Planner[]) {
    return new FakeApi({ list_planners: () => rows, list_ollama_models: () => ({ models: ['llama3:8b'], error: null }) });
  }

  it('warns when two planners serve one domain', async () => {
    renderPage('/planners', { api: plannerApi([planner(), planner({ id: '12', name: 'Other web' })]) });
    expect((await screen.findByRole('status')).textContent).toContain('routing uses only one planner per domain');
  });

  it('keeps unsaved strategy text when the identity is edited', async () => {
    renderPage('/planners', { api: plannerApi([planner()]) });
    fireEvent.click(await screen.findByRole('button', { name: 'Web planner' }));
    const strategy = (await screen.findByLabelText('System Strategy Instructions')) as HTMLTextAreaElement;
    fireEvent.change(strategy, { target: { value: 'Plan the web carefully.' } });
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Web planner 2' } });
    expect(strategy.value).toBe('Plan the web carefully.');
    expect(screen.getAllByText('Draft').length).toBeGreaterThan(0);
  });

  it('keeps the dialog open with the error when a create fails, and sends instructions and code', async () => {
    const api = plannerApi([]).on('create_planner', () => new Failure('the database is busy', 'operation_failed', 500));
    renderPage('/planners', { api });
    fireEvent.click(await screen.findByRole('button', { name: /Initialize Planner/ }));
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByPlaceholderText('e.g. general_research'), { target: { value: 'web' } });
    // Without a name the page refuses, and nothing is sent.
    fireEvent.click(within(dialog).getByRole('button', { name: /Initialize Planner/ }));
    expect(await within(dialog).findByText('Give the planner a name before saving.')).toBeTruthy();
    expect(api.callsOf('create_planner')).toEqual([]);
    fireEvent.change(within(dialog).getByPlaceholderText('e.g. Research Orchestrator'), { target: { value: 'Ledger' } });
    fireEvent.click(within(dialog).getByRole('tab', { name: /Strategy/ }));
    fireEvent.change(within(dialog).getByPlaceholderText('Define the core planning logic and strategy guidelines...'), {
      target: { value: 'plan' },
    });
    fireEvent.click(within(dialog).getByRole('tab', { name: /Workflow/ }));
    fireEvent.change(within(dialog).getByPlaceholderText('// Custom workflow orchestration logic...'), {
      target: { value: 'fn a() {}' },
    });
    fireEvent.click(within(dialog).getByRole('button', { name: /Initialize Planner/ }));
    expect(await within(dialog).findByText('the database is busy')).toBeTruthy();
    expect(api.callsOf('create_planner')[0]).toEqual({
      planner: expect.objectContaining({ name: 'Ledger', domain: 'web', instructions: 'plan', code: 'fn a() {}' }),
    });
  });
});
