// The 2-second refresh: a tick never cancels a load still in flight, and a load that needs a
// selection makes no call while there is none. The work-item jobs are polled only while one is known.
// Fake timers run the clock (with real time, for the waits for a result); "nothing more happens"
// is checked by moving them on, never by waiting.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { useOpQuery } from '@/state/queries';
import { polled } from '@/routes/conversations/api/polling';
import { useExecutionRuns } from '@/routes/conversations/api/list_execution_runs';
import { useExecutionEvents } from '@/routes/conversations/api/list_execution_events';
import { useWorkItemRuns, type WorkItemRunEnd } from '@/routes/conversations/api/run_work_item';
import type { JobStatus } from '@/state/records';
import { renderWithKit } from './support/render';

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
      const q = useOpQuery('list_execution_runs', { conversation_id: '7', limit: 10 }, { ...polled, refetchInterval: 20 });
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
});

describe('work-item jobs', () => {
  const job: JobStatus = {
    id: '900',
    kind: 'run_work_item',
    key: 'work_item:5',
    state: 'running',
    phase: '',
    info: { work_item_id: '5' },
    result: null,
    error: null,
  };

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
