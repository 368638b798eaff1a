// The 2-second refresh: a tick never cancels a load still in flight, and a load that needs a
// selection makes no call while there is none.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, waitFor } from '@testing-library/react';
import { useOpQuery } from '@/state/queries';
import { polled } from '@/routes/conversations/api/polling';
import { use_execution_runs } from '@/routes/conversations/api/list_execution_runs';
import { renderWithKit } from './support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const run = { id: '1', conversation_id: '7', user_query: 'q', status: 'running', final_response: null, error_message: null, started_at: '2026-01-01 00:00:00', finished_at: null };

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
      use_execution_runs(null);
      return null;
    }
    const { api } = renderWithKit(<Probe />, { api: { list_execution_runs: () => [run] } });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(api.callsOf('list_execution_runs')).toEqual([]);
  });
});
