// The kit's state layer: failed calls reach the banner, useJob follows a job to its end, and a
// page that throws stays inside its boundary. "Nothing more happens" is checked by moving fake
// timers on, never by waiting; they also run with real time, which the waits for a result need.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { useOpMutation, useOpQuery } from '@/state/queries';
import { useJob, useRunningJob, type UseJobOptions } from '@/state/use_job';
import type { JobState, JobStatus } from '@/state/records';
import { PageBoundary } from '@/components/page_boundary';
import { deferred, Failure } from '../support/fake_api';
import { renderWithKit } from '../support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** Moves the fake clock on by `ms`, running every timer and the work each one starts. */
const later = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function Settings({ quiet = false }: { quiet?: boolean }) {
  const settings = useOpQuery('get_all_settings', undefined, { meta: { quiet } });
  return <p data-testid="settings">{settings.data ? JSON.stringify(settings.data) : settings.status}</p>;
}

describe('error banner', () => {
  it("shows a failed query until dismissed, never under its operation's name", async () => {
    renderWithKit(<Settings />, { api: { get_all_settings: () => new Failure('database is locked', 'internal', 500) } });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('database is locked');
    expect(alert.textContent).not.toMatch(/get_all_settings|GET_ALL_SETTINGS/i);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves out a quiet query, which its page shows itself', async () => {
    const { api } = renderWithKit(<Settings quiet />, { api: { get_all_settings: () => new Failure('nope') } });
    await waitFor(() => expect(screen.getByTestId('settings').textContent).toBe('error'));
    expect(api.callsOf('get_all_settings')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('counts a repeated failure instead of stacking it, and lists different ones apart', async () => {
    function Cancel() {
      const cancel = useOpMutation('cancel_job');
      return <button onClick={() => cancel.mutate({ job_id: '9' })}>cancel</button>;
    }
    const { errors } = renderWithKit(<Cancel />, { api: { cancel_job: () => new Failure('no such job') } });
    fireEvent.click(screen.getByText('cancel'));
    await screen.findByRole('alert');
    fireEvent.click(screen.getByText('cancel'));
    await waitFor(() => expect(errors.snapshot()[0]?.count).toBe(2));
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toContain('×2');
    act(() => errors.report(new Error('another failure')));
    expect(screen.getAllByRole('alert')).toHaveLength(2);
  });

  it.each([
    ['once it succeeded', false, false, 'b'],
    ['not after a failure', true, false, 'a'],
    ['after a failure too when told', true, true, 'b'],
  ])('refetches the queries a mutation names %s', async (_name, fails, refetchOnError, shown) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let stored = 'a';
    function Page() {
      const settings = useOpQuery('get_all_settings');
      const cancel = useOpMutation('cancel_job', { invalidates: ['get_all_settings'], refetchOnError, quiet: true });
      return (
        <>
          <p data-testid="value">{settings.data?.k}</p>
          <p data-testid="state">{cancel.status}</p>
          <button onClick={() => cancel.mutate({ job_id: '1' })}>go</button>
        </>
      );
    }
    // The change is stored whatever the answer, as when another window changed the record.
    const cancel_job = () => ((stored = 'b'), fails ? new Failure('no such job') : { cancelled: true });
    const { api } = renderWithKit(<Page />, { api: { get_all_settings: () => ({ k: stored }), cancel_job } });
    await waitFor(() => expect(screen.getByTestId('value').textContent).toBe('a'));
    fireEvent.click(screen.getByText('go'));
    await waitFor(() => expect(screen.getByTestId('state').textContent).toBe(fails ? 'error' : 'success'));
    await later(1000);
    expect(screen.getByTestId('value').textContent).toBe(shown);
    expect(api.callsOf('cancel_job')).toEqual([{ job_id: '1' }]);
  });
});

function job(state: JobState, extra: Partial<JobStatus> = {}): JobStatus {
  return { id: '41', kind: 'run_workflow', key: '', state, phase: '', info: {}, result: null, error: null, ...extra };
}

function JobView({ id, options }: { id: string | null; options?: UseJobOptions }) {
  const view = useJob(id, { intervalMs: 5, ...options });
  return <p data-testid="job">{[view.status?.state ?? '-', view.running ? 'running' : 'idle', view.error ?? ''].join('|')}</p>;
}

describe('useJob', () => {
  it.each<[JobState, Partial<JobStatus>, string]>([
    ['completed', { result: { run_id: '7' } }, 'completed|idle|'],
    ['failed', { error: 'model server unreachable' }, 'failed|idle|model server unreachable'],
    ['cancelled', {}, 'cancelled|idle|'],
  ])('polls until %s, then stops and refetches what the job changed', async (end, extra, shown) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const answers = [job('queued'), job('running'), job('running', { phase: 'step 2' }), job(end, extra)];
    const onEnd = vi.fn();
    const { api } = renderWithKit(
      <>
        <JobView id="41" options={{ invalidates: ['get_all_settings'], onEnd }} />
        <Settings />
      </>,
      { api: { get_job_status: () => answers.shift() ?? job(end, extra), get_all_settings: () => ({}) } },
    );
    await waitFor(() => expect(screen.getByTestId('job').textContent).toBe(shown));
    await waitFor(() => expect(api.callsOf('get_all_settings')).toHaveLength(2));
    const polls = api.callsOf('get_job_status').length;
    expect(polls).toBe(4);
    await later(1000);
    expect(api.callsOf('get_job_status')).toHaveLength(polls);
    expect(api.callsOf('get_job_status')[0]).toEqual({ job_id: '41' });
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(onEnd.mock.calls[0][0].state).toBe(end);
  });

  it('stops on a job the program does not know and says why', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { api } = renderWithKit(<JobView id="99" />, {
      api: { get_job_status: () => new Failure('job 99 does not exist', 'not_found', 404) },
    });
    await waitFor(() =>
      expect(screen.getByTestId('job').textContent).toBe(
        '-|idle|The program no longer knows this task; it may have ended or the program restarted.',
      ),
    );
    await later(1000);
    expect(api.callsOf('get_job_status')).toHaveLength(1);
  });

  it('asks nothing without an id, and follows a new id once given', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    function Starter() {
      const [id, setId] = useState<string | null>(null);
      return (
        <>
          <JobView id={id} />
          <button onClick={() => setId('41')}>start</button>
        </>
      );
    }
    const { api } = renderWithKit(<Starter />, { api: { get_job_status: () => job('completed') } });
    expect(screen.getByTestId('job').textContent).toBe('-|idle|');
    await later(1000);
    expect(api.calls).toHaveLength(0);
    fireEvent.click(screen.getByText('start'));
    expect(screen.getByTestId('job').textContent).toBe('-|running|');
    await waitFor(() => expect(screen.getByTestId('job').textContent).toBe('completed|idle|'));
  });
});

describe('useRunningJob', () => {
  type ListAnswer = JobStatus[] | Failure;
  it.each<[string, string | undefined, ListAnswer, string, string]>([
    [
      'finds the job a reloaded page left running and follows it',
      'conversation:5',
      [job('running', { key: 'conversation:5' })],
      'completed|idle|',
      '',
    ],
    ['finds nothing when no job runs on the record', 'conversation:5', [], '-|idle|', ''],
    ['asks for every record of the kind without a key', undefined, [job('running')], 'completed|idle|', ''],
    [
      'tells a failed list apart from "no jobs"',
      'conversation:5',
      new Failure('database is locked'),
      '-|idle|',
      'database is locked',
    ],
  ])('%s', async (_name, key, listed, shown, error) => {
    function Reloaded() {
      const found = useRunningJob('send_chat_message', key);
      return (
        <>
          <JobView id={found.id} />
          <p data-testid="list-error">{found.error ?? ''}</p>
        </>
      );
    }
    const { api } = renderWithKit(<Reloaded />, {
      api: { list_jobs: () => listed, get_job_status: () => job('completed', { key: 'conversation:5' }) },
    });
    const args = key === undefined ? { kind: 'send_chat_message' } : { kind: 'send_chat_message', key };
    await waitFor(() => expect(api.callsOf('list_jobs')).toEqual([args]));
    await waitFor(() => expect(screen.getByTestId('job').textContent).toBe(shown));
    await waitFor(() => expect(screen.getByTestId('list-error').textContent).toBe(error));
    if (error) expect((await screen.findByRole('alert')).textContent).toContain(error);
    else expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('useRunningJob on a page shown again', () => {
  it('does not take up a job from the list an earlier visit read, only from a fresh one', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const second = deferred<JobStatus[]>();
    const answers: Array<JobStatus[] | Promise<JobStatus[]>> = [[job('running', { id: '41' })], second.promise];
    let show: (on: boolean) => void = () => {};
    function Host() {
      const [on, set_on] = useState(true);
      show = set_on;
      return on ? <Found /> : null;
    }
    function Found() {
      return <p data-testid="found">{useRunningJob('run_workflow').id ?? '-'}</p>;
    }
    renderWithKit(<Host />, { api: { list_jobs: () => answers.shift() ?? [] } });
    await waitFor(() => expect(screen.getByTestId('found').textContent).toBe('41'));
    act(() => show(false));
    await later(5);
    act(() => show(true));
    // The job has ended meanwhile; the cached list still names it.
    expect(screen.getByTestId('found').textContent).toBe('-');
    await act(async () => second.resolve([]));
    await later(1000);
    expect(screen.getByTestId('found').textContent).toBe('-');
  });
});

describe('PageBoundary', () => {
  it('keeps a page failure inside the page and starts it afresh on "Try again"', () => {
    let broken = true;
    function Page() {
      if (broken) throw new Error('cannot read the tool list');
      return <p>page content</p>;
    }
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <div>
        <nav>frame</nav>
        <PageBoundary page="ToolsWorkshop">
          <Page />
        </PageBoundary>
      </div>,
    );
    expect(screen.getByText('frame')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toContain('cannot read the tool list');
    broken = false;
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByText('page content')).toBeTruthy();
    spy.mockRestore();
  });
});
