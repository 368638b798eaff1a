// The work item card as the user sees it: the "Latest Run" block from its metadata, the status
// buttons with the current one marked, and the run button's busy state.
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, within } from '@testing-library/react';
import { WorkItemCard, type WorkItemActions } from '@/routes/conversations/components/workboard_panel';
import type { WorkItem } from '@/state/records';
import { renderWithKit } from './support/render';

const work_item = (extra: Partial<WorkItem> = {}): WorkItem => ({
  id: '4',
  conversation_id: '1',
  title: 'Check it',
  brief: '   ',
  status: 'in_progress',
  surface_kind: 'handoff',
  assigned_domain: 'desktop_control',
  prompt: 'check',
  source_artifact_ids_json: null,
  metadata_json: null,
  created_at: '2026-03-01 10:00:00',
  updated_at: '2026-03-01 10:00:00',
  ...extra,
});

const actions = (extra: Partial<WorkItemActions> = {}): WorkItemActions => ({
  selected_id: null,
  running: new Set(),
  is_sending: false,
  on_open_session: vi.fn(),
  on_use_in_composer: vi.fn(),
  on_run: vi.fn(),
  on_set_status: vi.fn(),
  ...extra,
});

describe('WorkItemCard', () => {
  it('shows chips, the marked status and the latest run', () => {
    const meta =
      '{"latest_run_id":12,"latest_run_status":"failed","latest_artifact_ids":[1,2,3],"latest_response_excerpt":"went wrong","last_executed_at":"2026-03-01 09:00:00"}';
    const { container } = renderWithKit(<WorkItemCard item={work_item({ metadata_json: meta })} actions={actions()} />);
    expect(container.querySelector('.work-item-status')!.textContent).toBe('In Progress');
    expect(container.querySelector('.work-item-status')!.getAttribute('data-tone')).toBe('blue');
    expect(screen.getByText('Handoff')).toBeTruthy();
    expect(screen.getByText('Desktop Control')).toBeTruthy();
    const latest = container.querySelector('.latest-run')! as HTMLElement;
    expect(latest.textContent).toBe('Latest RunFailedwent wrongRun #123 artifact(s)2026-03-01 09:00:00');
    expect(container.querySelector('[data-set-status="in_progress"]')!.className).toContain('emerald');
    expect(container.querySelector('[data-set-status="done"]')!.className).not.toContain('bg-emerald');
    // A blank brief shows no brief line.
    expect(container.querySelector('.line-clamp-2')).toBeNull();
  });

  it.each([
    ['idle', {}, 'Run Now', false],
    ['its own run', { running: new Set(['4']) }, 'Running', true],
    ['another item runs', { running: new Set(['5']) }, 'Run Now', false],
    ['a chat message is answered', { is_sending: true }, 'Running', true],
  ])('run button: %s', (_name, extra, label, disabled) => {
    const a = actions(extra);
    const { container } = renderWithKit(<WorkItemCard item={work_item()} actions={a} />);
    const button = within(container).getByRole('button', { name: new RegExp(label) }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    fireEvent.click(button);
    expect(a.on_run).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it('no Latest Run block without a run id or with unreadable metadata', () => {
    for (const meta of ['{"latest_run_status":"completed"}', 'not json']) {
      const { container, unmount } = renderWithKit(
        <WorkItemCard item={work_item({ metadata_json: meta })} actions={actions()} />,
      );
      expect(container.querySelector('.latest-run')).toBeNull();
      unmount();
    }
  });
});
