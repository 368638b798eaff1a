// The workflows page over a fake API: the selection rule around deletes, the editor's saves of
// the workflow record, the Run button's label and the status line's colour.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Workflow, WorkflowRun } from '@/state/records';
import { deferred, FakeApi } from './support/fake_api';
import { renderPage } from './support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const wf = (id: string, name: string, over: Partial<Workflow> = {}): Workflow => ({
  id,
  name,
  description: null,
  trigger_type: 'manual',
  trigger_config: 'cfg',
  status: 'draft',
  created_at: '2026-03-14 13:11:34',
  updated_at: '2026-03-14 13:11:34',
  ...over,
});

const finished = (id: string, status: string, error: string | null = null): WorkflowRun => ({
  id,
  workflow_id: '1',
  conversation_id: null,
  status,
  summary: status === 'completed' ? 'ok' : null,
  error_message: error,
  created_at: '2026-03-14 13:11:34',
  finished_at: '2026-03-14 13:11:40',
});

function api(workflows: Workflow[], runs: WorkflowRun[] = []) {
  let listed = [...workflows];
  return new FakeApi({
    list_workflows: () => listed,
    delete_workflow: ({ workflow_id }) => {
      listed = listed.filter((w) => w.id !== workflow_id);
      return { deleted: true };
    },
    update_workflow: () => ({ updated: true }),
    list_workflow_steps: () => [],
    list_workflow_runs: () => runs,
    list_workflow_step_runs: () => [],
    list_workflow_execution_runs: () => [],
    list_jobs: () => [],
  });
}

const card = (id: string) => document.querySelector(`[data-workflow-card="${id}"]`) as HTMLElement;
const editorOf = async () => {
  await waitFor(() => expect(document.querySelector('.workflow-editor')).not.toBeNull());
  return document.querySelector('.workflow-editor')!.getAttribute('data-workflow-id');
};

describe('workflows page', () => {
  it('selects the first workflow; a card delete never selects it; deleting the selected one falls back to the first left', async () => {
    renderPage('/workflows', { api: api([wf('1', 'One'), wf('2', 'Two'), wf('3', 'Three')]) });
    expect(await editorOf()).toBe('1');
    fireEvent.click(within(card('3')).getByLabelText('Delete workflow'));
    await waitFor(() => expect(card('3')).toBeNull());
    expect(await editorOf()).toBe('1');
    fireEvent.click(within(card('1')).getByLabelText('Delete workflow'));
    await waitFor(() => expect(card('1')).toBeNull());
    await waitFor(() => expect(document.querySelector('.workflow-editor')?.getAttribute('data-workflow-id')).toBe('2'));
  });

  it('saves the whole record: a blank description as none, the trigger configuration kept, earlier edits carried', async () => {
    const fake = api([wf('1', 'One')]);
    renderPage('/workflows', { api: fake });
    await editorOf();
    fireEvent.change(screen.getByLabelText('Workflow description'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('Status'), { target: { value: 'paused' } });
    await waitFor(() => expect(fake.callsOf('update_workflow')).toHaveLength(2));
    expect(fake.callsOf('update_workflow')).toEqual([
      { workflow_id: '1', name: 'One', description: null, trigger_type: 'manual', trigger_config: 'cfg', status: 'draft' },
      { workflow_id: '1', name: 'One', description: null, trigger_type: 'manual', trigger_config: 'cfg', status: 'paused' },
    ]);
  });

  it.each([
    ['no runs', 'Run Workflow', []],
    ['a run', 'Run Again', [finished('9', 'completed')]],
  ])('with %s the button reads %s', async (_name, label, runs) => {
    renderPage('/workflows', { api: api([wf('1', 'One')], runs) });
    await editorOf();
    await screen.findByRole('button', { name: label });
  });

  it('a run that ends failed reads failed, in red, though its job completed', async () => {
    const fake = api([wf('1', 'One')]);
    const job = deferred<void>();
    let runs: WorkflowRun[] = [];
    fake
      .on('list_workflow_runs', () => runs)
      .on('run_workflow', () => ({ job_id: 'j1', run_id: '9' }))
      .on('get_job_status', async () => {
        await job.promise;
        return {
          id: 'j1',
          kind: 'run_workflow',
          key: 'workflow:1',
          state: 'completed',
          phase: '',
          info: { run_id: '9' },
          result: { run_id: '9' },
          error: null,
        };
      });
    renderPage('/workflows', { api: fake });
    await editorOf();
    fireEvent.click(await screen.findByRole('button', { name: 'Run Workflow' }));
    const line = await screen.findByRole('status');
    expect(line.textContent).toBe('Running workflow...');
    expect(line.dataset.failure).toBe('false');
    expect(screen.getByRole('button', { name: 'Running...' })).toHaveProperty('disabled', true);
    runs = [finished('9', 'failed', 'Step 2 broke')];
    job.resolve();
    // The job is polled once a second.
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Workflow run 9 failed: Step 2 broke'), {
      timeout: 5000,
    });
    expect(screen.getByRole('status').dataset.failure).toBe('true');
    await screen.findByRole('button', { name: 'Run Again' });
    // However long the history, the page asks for its newest runs only.
    expect(new Set(fake.callsOf('list_workflow_runs').map((a) => a.limit))).toEqual(new Set([20]));
  });

  it('a page opened while a run is in progress finds its job: Run is disabled and Stop cancels it', async () => {
    const fake = api([wf('1', 'One')]);
    const running = {
      id: 'j7',
      kind: 'run_workflow',
      key: 'workflow:1',
      state: 'running' as const,
      phase: '',
      info: { run_id: '9' },
      result: null,
      error: null,
    };
    fake
      .on('list_jobs', () => [running])
      .on('get_job_status', () => running)
      .on('cancel_job', () => ({ cancelled: true }));
    renderPage('/workflows', { api: fake });
    await editorOf();
    expect(await screen.findByRole('button', { name: 'Running...' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('status').textContent).toBe('Running workflow...');
    fireEvent.click(await screen.findByRole('button', { name: 'Stop Run' }));
    await waitFor(() => expect(fake.callsOf('cancel_job')).toEqual([{ job_id: 'j7' }]));
  });

  it('a run of one workflow leaves the others free: their editors show no run and start their own', async () => {
    const fake = api([wf('1', 'One'), wf('2', 'Two')]);
    const running = (id: string, workflow: string) => ({
      id,
      kind: 'run_workflow',
      key: `workflow:${workflow}`,
      state: 'running' as const,
      phase: '',
      info: { run_id: '9' },
      result: null,
      error: null,
    });
    fake
      .on('list_jobs', () => [running('j7', '2')])
      .on('get_job_status', ({ job_id }) => (job_id === 'j7' ? running('j7', '2') : running('j8', '1')))
      .on('run_workflow', () => ({ job_id: 'j8', run_id: '10' }))
      .on('cancel_job', () => ({ cancelled: true }));
    const { container } = renderPage('/workflows', { api: fake });
    await editorOf();
    // The job's status has been read (and polled again) before the editor is looked at.
    await waitFor(() => expect(fake.callsOf('get_job_status').length).toBeGreaterThan(1), { timeout: 5000 });
    const run_one = await screen.findByRole('button', { name: 'Run Workflow' });
    expect(run_one).toHaveProperty('disabled', false);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Stop Run' })).toBeNull();

    fireEvent.click(container.querySelector('[data-workflow-card="2"] button[aria-pressed]')!);
    expect(await screen.findByRole('button', { name: 'Running...' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('status').textContent).toBe('Running workflow...');
    fireEvent.click(await screen.findByRole('button', { name: 'Stop Run' }));
    await waitFor(() => expect(fake.callsOf('cancel_job')).toEqual([{ job_id: 'j7' }]));

    // Back to One: it runs beside Two.
    fireEvent.click(container.querySelector('[data-workflow-card="1"] button[aria-pressed]')!);
    fireEvent.click(await screen.findByRole('button', { name: 'Run Workflow' }));
    expect(await screen.findByRole('button', { name: 'Running...' })).toHaveProperty('disabled', true);
    expect(fake.callsOf('run_workflow')).toEqual([{ workflow_id: '1' }]);
  });
});
