// The 2-second refresh: a tick never cancels a load still in flight, and a load that needs a
// selection makes no call while there is none. The work-item jobs are polled only while one is known,
// and the open conversation's lists only while something may write them.
// Fake timers run the clock (with real time, for the waits for a result); "nothing more happens"
// is checked by moving them on, never by waiting.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { useOpQuery } from '@/state/queries';
import { polled_while } from '@/routes/conversations/api/polling';
import { useExecutionRuns } from '@/routes/conversations/api/list_execution_runs';
import { useExecutionEvents } from '@/routes/conversations/api/list_execution_events';
import { useWorkItemRuns, type WorkItemRunEnd } from '@/routes/conversations/api/run_work_item';
import type { ExecutionEvent, JobStatus } from '@/state/records';
import { Sidebar } from '@/routes/conversations/components/sidebar';
import { renderPage, renderWithKit } from './support/render';
import { withLaidOutSidebar } from './support/laid_out';
import { Failure } from './support/fake_api';

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** Moves the fake clock on by `ms`, running every timer and the work each one starts. */
const later = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const run = {
  id: '1',
  conversation_id: '7',
  user_query: 'q',
  status: 'running',
  final_response: null,
  error_message: null,
  started_at: '2026-01-01 00:00:00',
  finished_at: null,
};

describe('polling', () => {
  it('lets a slow reload deliver instead of restarting it on every tick', async () => {
    let calls = 0;
    let in_flight = 0;
    let most_in_flight = 0;
    const seen: string[] = [];
    function Probe() {
      // The page's polling options with a tick far shorter than the load.
      const q = useOpQuery(
        'list_execution_runs',
        { conversation_id: '7', limit: 10 },
        { ...polled_while(true), refetchInterval: 20 },
      );
      if (q.data) seen.push(q.data[0].status);
      return null;
    }
    renderWithKit(<Probe />, {
      api: {
        list_execution_runs: async () => {
          // The first load is quick; every reload after it takes 250 ms.
          if (calls++ === 0) return [run];
          most_in_flight = Math.max(most_in_flight, ++in_flight);
          await new Promise((resolve) => setTimeout(resolve, 250));
          in_flight--;
          return [{ ...run, status: 'completed' }];
        },
      },
    });
    await waitFor(() => expect(seen).toContain('completed'), { timeout: 3000 });
    expect(most_in_flight).toBe(1);
  });

  it('makes no call without a conversation', async () => {
    function Probe() {
      useExecutionRuns(null);
      return null;
    }
    const { api } = renderWithKit(<Probe />, { api: { list_execution_runs: () => [run] } });
    await later(5000);
    expect(api.callsOf('list_execution_runs')).toEqual([]);
  });
});

describe('run trace', () => {
  it('refreshes the events of a running run, reads them once more when it ends, then stops', async () => {
    let set_running: ((running: boolean) => void) | undefined;
    function Probe() {
      const [running, set] = useState(true);
      set_running = set;
      useExecutionEvents('1', running);
      return null;
    }
    const { api } = renderWithKit(<Probe />, { api: { list_execution_events: () => [] } });
    await waitFor(() => expect(api.callsOf('list_execution_events')).toHaveLength(1));
    await later(2000);
    await waitFor(() => expect(api.callsOf('list_execution_events').length).toBeGreaterThanOrEqual(2));
    const while_running = api.callsOf('list_execution_events').length;
    act(() => set_running!(false));
    await waitFor(() => expect(api.callsOf('list_execution_events')).toHaveLength(while_running + 1));
    await later(5000);
    expect(api.callsOf('list_execution_events')).toHaveLength(while_running + 1);
  }, 12000);

  it('asks only for the events after the last one shown and appends them', async () => {
    const event = (id: string, sequence: number): ExecutionEvent => ({
      id,
      run_id: '1',
      sequence,
      event_type: 'step',
      status: 'running',
      domain: null,
      step_text: null,
      tool_name: null,
      model: null,
      message: `m${id}`,
      details: null,
      created_at: '2026-01-01 00:00:00',
    });
    // The server's answer to each read, by the event it names as seen.
    const answers: Record<string, ExecutionEvent[]> = {
      '': [event('10', 1), event('11', 2)],
      '11': [event('12', 3)],
      '12': [],
    };
    const shown: string[][] = [];
    function Probe() {
      const q = useExecutionEvents('1', true);
      if (q.data) shown.push(q.data.map((e) => e.id));
      return null;
    }
    const { api } = renderWithKit(<Probe />, {
      api: { list_execution_events: (args) => answers[args.after ?? ''] ?? [] },
    });
    await waitFor(() => expect(shown.at(-1)).toEqual(['10', '11']));
    await later(2000);
    await waitFor(() => expect(shown.at(-1)).toEqual(['10', '11', '12']));
    await later(2000);
    await waitFor(() => expect(api.callsOf('list_execution_events').length).toBeGreaterThanOrEqual(3));
    expect(api.callsOf('list_execution_events').slice(0, 3)).toEqual([
      { run_id: '1' },
      { run_id: '1', after: '11' },
      { run_id: '1', after: '12' },
    ]);
    expect(shown.at(-1)).toEqual(['10', '11', '12']);
  }, 12000);
});

const work_item_job: JobStatus = {
  id: '900',
  kind: 'run_work_item',
  key: 'work_item:5',
  state: 'running',
  phase: '',
  info: { work_item_id: '5' },
  result: null,
  error: null,
};

describe('work-item jobs', () => {
  const job = work_item_job;

  it('asks for the job list once at rest and polls it only while a job runs', async () => {
    let listing = true;
    const ends: WorkItemRunEnd[] = [];
    let start: ((id: string) => Promise<void>) | undefined;
    function Probe() {
      start = useWorkItemRuns((end) => ends.push(end)).start;
      return null;
    }
    const { api } = renderWithKit(<Probe />, {
      api: {
        list_jobs: () => (listing && api.callsOf('run_work_item').length > 0 ? [job] : []),
        run_work_item: () => ({ job_id: '900', work_item_id: '5', already_running: false }),
        get_job_status: () => ({ ...job, state: 'completed', result: { status: 'done' } }),
        list_work_items: () => [],
        load_conversation_messages: () => [],
        list_execution_runs: () => [],
        list_artifacts: () => [],
      },
    });
    await waitFor(() => expect(api.callsOf('list_jobs')).toHaveLength(1));
    await later(5000);
    expect(api.callsOf('list_jobs')).toHaveLength(1);

    await act(() => start!('5'));
    await later(3000);
    await waitFor(() => expect(api.callsOf('list_jobs').length).toBeGreaterThanOrEqual(3));
    listing = false;
    await later(3000);
    await waitFor(() => expect(ends).toEqual([{ work_item_id: '5', status: 'done', metadata_json: null, reason: '' }]));
    const after_end = api.callsOf('list_jobs').length;
    await later(5000);
    expect(api.callsOf('list_jobs')).toHaveLength(after_end);
  }, 15000);
});

describe("the open conversation's lists", () => {
  withLaidOutSidebar();

  const LISTS = ['list_execution_runs', 'list_artifacts', 'list_work_items'] as const;

  /** A program with one conversation open ("7"), its newest run as `run_status` says, a send and
   *  a work item run whose jobs run until the test ends them. Reads are counted from the moment
   *  the page reads a job's end, and from the moment the run ends. */
  function program(run_status: string, work_running: boolean) {
    const state = { run_status, work_running, job: 'running' as JobStatus['state'] };
    const after = { job_end: null as Record<string, number> | null, run_end: null as Record<string, number> | null };
    const list = (name: string, answer: () => unknown) => () => {
      for (const counts of [after.job_end, after.run_end]) if (counts) counts[name] = (counts[name] ?? 0) + 1;
      return answer();
    };
    const work_job: JobStatus = { ...work_item_job, info: { work_item_id: '5', conversation_id: '7' } };
    const api = {
      list_conversations: () => [{ id: '7', title: 'Open', created_at: '2026-01-01 00:00:00' }],
      list_jobs: (args: { kind: string }) => (args.kind === 'run_work_item' && state.work_running ? [work_job] : []),
      get_gpu_utilization: () => ({ label: 'System Load', percent: 0 }),
      load_conversation_messages: () => [],
      list_execution_events: () => [],
      list_execution_runs: list('list_execution_runs', () => [{ ...run, status: state.run_status }]),
      list_artifacts: list('list_artifacts', () => []),
      list_work_items: list('list_work_items', () => []),
      send_chat_message: () => ({ job_id: '77', conversation_id: '7', user_message_id: '78' }),
      get_job_status: (args: { job_id: string }) => {
        if (args.job_id === work_job.id) {
          after.job_end ??= {};
          return { ...work_job, state: 'completed', result: { status: 'done' } };
        }
        if (state.job === 'completed') after.job_end ??= {};
        return {
          id: '77',
          kind: 'send_chat_message',
          key: 'conversation:7',
          state: state.job,
          phase: '',
          info: { conversation_id: '7' },
          result:
            state.job === 'completed'
              ? { conversation_id: '7', user_message_id: '78', run_id: '1', reply_message_id: null }
              : null,
          error: null,
        };
      },
    };
    return { api, state, after };
  }

  async function open_page(run_status: string, work_running = false) {
    window.sessionStorage.setItem('kelvarin.chosen_conversation', '7');
    const p = program(run_status, work_running);
    const view = renderPage('/', { api: p.api as never });
    const reads = () => LISTS.map((op) => view.api.callsOf(op).length);
    await waitFor(() => expect(reads()).toEqual([1, 1, 1]));
    return { ...p, view, reads };
  }

  const polled_meanwhile = async (reads: () => number[]) => {
    await later(4500);
    for (const count of reads()) expect(count).toBeGreaterThanOrEqual(3);
  };

  afterEach(() => window.sessionStorage.clear());

  it('reads each list once at rest, and again when the window gets the focus back', async () => {
    const { reads } = await open_page('completed');
    await later(10000);
    expect(reads()).toEqual([1, 1, 1]);
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(reads()).toEqual([2, 2, 2]));
    await later(10000);
    expect(reads()).toEqual([2, 2, 2]);
  });

  it('polls while a send runs, reads each list once after it ends, then stops', async () => {
    const { view, reads, state, after } = await open_page('completed');
    const area = view.container.querySelector('textarea')!;
    fireEvent.change(area, { target: { value: 'hi' } });
    fireEvent.keyDown(area, { key: 'Enter' });
    await waitFor(() => expect(view.api.callsOf('get_job_status').length).toBeGreaterThan(0));
    await polled_meanwhile(reads);
    state.job = 'completed';
    await later(1500);
    await waitFor(() => expect(view.container.querySelector('.thinking-bubble')).toBeNull());
    await later(10000);
    expect(after.job_end).toEqual({ list_execution_runs: 1, list_artifacts: 1, list_work_items: 1 });
  }, 15000);

  it('polls while a work item runs, reads each list once after it ends, then stops', async () => {
    const { reads, state, after } = await open_page('completed', true);
    await polled_meanwhile(reads);
    state.work_running = false;
    await later(3000);
    await waitFor(() => expect(after.job_end).not.toBeNull());
    await later(10000);
    expect(after.job_end).toEqual({ list_execution_runs: 1, list_artifacts: 1, list_work_items: 1 });
  }, 15000);

  it('keeps polling while a run found after a reload reads running, and stops once it ends', async () => {
    const { reads, state, after } = await open_page('running');
    await polled_meanwhile(reads);
    state.run_status = 'completed';
    after.run_end = {};
    await later(2500);
    await waitFor(() => expect(after.run_end?.list_execution_runs).toBe(1));
    const at_end = reads();
    await later(10000);
    expect(reads()).toEqual(at_end);
    // The run list that showed the end is not read again; the others were read after the end.
    expect(after.run_end.list_execution_runs).toBe(1);
    expect(after.run_end.list_artifacts).toBeGreaterThanOrEqual(1);
    expect(after.run_end.list_work_items).toBeGreaterThanOrEqual(1);
  }, 15000);
});

/** The sidebar's GPU panel alone. */
function GpuProbe() {
  return <Sidebar conversations={[]} selected_conversation={null} on_select={() => {}} on_new={() => {}} on_delete={() => {}} />;
}

describe('the GPU panel', () => {
  it.each<[string, () => unknown, string, number]>([
    ['a working read is read again every ten seconds', () => ({ label: 'GPU Load', percent: 42 }), 'GPU Load42%', 4],
    [
      'a failed read says so and is not asked again',
      () => new Failure('no GPU tool', 'internal', 500),
      'GPU load not available',
      1,
    ],
  ])('%s', async (_name, answer, shown, calls) => {
    const { api, container } = renderWithKit(<GpuProbe />, { api: { get_gpu_utilization: answer as never } });
    await waitFor(() => expect(container.querySelector('.gpu-panel')?.textContent).toBe(shown));
    await later(30000);
    expect(api.callsOf('get_gpu_utilization')).toHaveLength(calls);
    expect(container.querySelector('[role="status"]')).toBeNull();
  });

  it('is not read while the panel is out of view', async () => {
    let report: ((seen: boolean) => void) | undefined;
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: Array<{ isIntersecting: boolean }>) => void) {
          report = (seen) => callback([{ isIntersecting: seen }]);
        }
        observe() {}
        disconnect() {}
      },
    );
    const { api } = renderWithKit(<GpuProbe />, { api: { get_gpu_utilization: () => ({ label: 'GPU Load', percent: 1 }) } });
    await waitFor(() => expect(api.callsOf('get_gpu_utilization')).toHaveLength(1));
    act(() => report!(false));
    await later(30000);
    expect(api.callsOf('get_gpu_utilization')).toHaveLength(1);
    act(() => report!(true));
    await later(10000);
    expect(api.callsOf('get_gpu_utilization')).toHaveLength(2);
  });
});
