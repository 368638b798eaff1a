// The workboard's actions tell their failures: a refused call (or a denied clipboard) reaches the
// banner under the name of what was tried, instead of passing silently.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { useWorkboard } from '@/routes/conversations/state/use_workboard';
import { INITIAL_WORKSPACE } from '@/routes/conversations/state/workspace_state';
import type { WorkItem } from '@/state/records';
import { Failure } from './support/fake_api';
import { renderWithKit } from './support/render';
import { an_artifact } from './support/records';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const item: WorkItem = {
  id: '4',
  conversation_id: '1',
  title: 'Check it',
  brief: '',
  status: 'queued',
  surface_kind: 'summary',
  assigned_domain: null,
  prompt: 'check',
  source_artifact_ids_json: null,
  metadata_json: null,
  created_at: '2026-03-01 10:00:00',
  updated_at: '2026-03-01 10:00:00',
};

const artifact = an_artifact({ content: 'text' });

type Board = ReturnType<typeof useWorkboard>;
const refused = new Failure('database is locked', 'internal', 500);

describe('workboard failures', () => {
  it.each<[string, (board: Board) => void, string]>([
    ['a status change', (b) => b.work_item_actions.on_set_status(item, 'done'), 'set_work_item_status'],
    ['"Run Now"', (b) => b.work_item_actions.on_run(item), 'run_work_item'],
    ['a work item made from an artifact', (b) => b.deck_actions.on_create_work_item('summary', artifact), 'create_work_item'],
    ['opening an artifact file', (b) => b.artifact_actions.on_open_file(artifact), 'open_artifact_file'],
    ['a copy the clipboard refuses', (b) => b.copy('some text'), 'copy'],
  ])('%s that fails is shown in the banner', async (_name, act_on, operation) => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.reject(new Error('database is locked')) } });
    let board: Board | undefined;
    function Probe() {
      board = useWorkboard(
        INITIAL_WORKSPACE,
        () => {},
        () => {},
        false,
      );
      return null;
    }
    const { errors } = renderWithKit(<Probe />, {
      api: {
        list_jobs: () => [],
        list_work_items: () => [],
        set_work_item_status: () => refused,
        run_work_item: () => refused,
        create_work_item: () => refused,
        open_artifact_file: () => refused,
      },
    });
    await act(async () => act_on(board!));
    await waitFor(() =>
      expect(errors.snapshot().map((e) => [e.message, e.operation])).toEqual([['database is locked', operation]]),
    );
    expect(screen.getByRole('alert').textContent).toContain('database is locked');
  });
});
