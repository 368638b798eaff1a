// The Computer page: what it derives from the stored session, and what each control sends.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import {
  allowlist_entries,
  desktop_carriers,
  pending_status,
  posture_conflict,
  session_view,
} from '@/routes/computer_control/logic/presentation';
import type { Supervisor } from '@/state/records';
import type { ComputerSupervision } from '@/state/records';
import { FakeApi, Failure } from '../support/fake_api';
import { renderWithKit } from '../support/render';
import { ComputerControl } from '@/routes/computer_control/computer_control';

afterEach(cleanup);

const IDLE: ComputerSupervision = {
  mode: 'approval_required',
  session_state: 'idle',
  session_note: '',
  max_actions: 25,
  action_count: 0,
  session_timeout_ms: 600000,
  approval_state: 'idle',
  pending_tool: '',
  pending_action: '',
  pending_domain: '',
  pending_token: '',
  session_started_at: null,
};

describe('derived texts', () => {
  it.each([
    [
      'idle shows the posture',
      'idle',
      'observe_only',
      'idle',
      'Idle',
      'Observation only.',
      'Start an approval session before handing over any desktop task.',
    ],
    ['unknown mode while idle', 'idle', 'custom', 'idle', 'Idle', 'Unknown supervision posture.', 'Start an approval session'],
    [
      'unknown state',
      'busy',
      'approval_required',
      'idle',
      'Idle',
      'Approval required.',
      'Review the current session state before continuing.',
    ],
    [
      'approval with a pending action',
      'approval_session',
      'approval_required',
      'pending',
      'Approval Session',
      'Approval session active.',
      'Approve or reject the staged desktop action.',
    ],
    [
      'approval without one',
      'approval_session',
      'approval_required',
      'approved_once',
      'Approval Session',
      'Approval session active.',
      'Continue the task',
    ],
    [
      'emergency stop',
      'emergency_stopped',
      'approval_required',
      'idle',
      'Emergency Stop',
      'Emergency stop active.',
      'Reset the session',
    ],
    [
      'trusted session, trusted mode',
      'trusted_session',
      'session_trusted',
      'idle',
      'Trusted Session',
      'Trusted session active. Kelvarin can execute',
      'Monitor the trace',
    ],
    // mode and session disagree: the gate takes the stricter, and the page says so
    [
      'trusted session under approval mode',
      'trusted_session',
      'approval_required',
      'idle',
      'Trusted Session',
      'Trusted session active, but the Supervision Mode is Approval Required: every desktop action still waits for your approval.',
      'To let actions run without approval, change Supervision Mode',
    ],
    [
      'the same with an action waiting',
      'trusted_session',
      'approval_required',
      'pending',
      'Trusted Session',
      'Trusted session active, but',
      'Approve or reject the staged desktop action.',
    ],
    [
      'approval session under a trusted mode',
      'approval_session',
      'trusted_auto_run',
      'idle',
      'Approval Session',
      'Approval session active: each desktop action waits for your approval, although the Supervision Mode is Trusted Auto-Run.',
      'To let actions run without approval, use Start Trusted Session.',
    ],
    [
      'trusted session under observe only',
      'trusted_session',
      'observe_only',
      'idle',
      'Trusted Session',
      'Trusted session active, but the Supervision Mode is Observe Only: no desktop action will run.',
      'To let actions run, change Supervision Mode',
    ],
  ])('%s', (_name, state, mode, approval, label, headline, next) => {
    const view = session_view(state, mode, approval);
    expect(view.label).toBe(label);
    expect(view.headline.startsWith(headline)).toBe(true);
    expect(view.next_step.startsWith(next)).toBe(true);
  });

  // The gate refuses every action once the session's actions or time are used up, whatever the
  // state's own headline promises; a stop, a pause or observing keeps its own text.
  const START = '2026-12-17T10:00:00+00:00';
  const at = (minutes: number) => Date.parse(START) + minutes * 60000;
  it.each([
    [
      'limit reached',
      'trusted_session',
      'trusted_auto_run',
      25,
      START,
      at(1),
      'Action Limit Reached',
      'amber',
      'The session has used all 25',
    ],
    [
      'timed out',
      'approval_session',
      'approval_required',
      3,
      START,
      at(11),
      'Session Timed Out',
      'amber',
      'The session timed out after 600000 ms',
    ],
    [
      'timed out to the millisecond',
      'trusted_session',
      'session_trusted',
      0,
      START,
      at(10),
      'Session Timed Out',
      'amber',
      'The session timed out',
    ],
    [
      'a millisecond before',
      'trusted_session',
      'session_trusted',
      0,
      START,
      at(10) - 1,
      'Trusted Session',
      'green',
      'Trusted session active.',
    ],
    [
      'an unreadable start',
      'trusted_session',
      'session_trusted',
      0,
      'yesterday',
      at(60),
      'Trusted Session',
      'green',
      'Trusted session active.',
    ],
    ['paused past the time-out', 'paused', 'session_trusted', 25, START, at(60), 'Paused', 'amber', 'Session paused.'],
    [
      'stopped at the limit',
      'emergency_stopped',
      'session_trusted',
      25,
      START,
      at(1),
      'Emergency Stop',
      'red',
      'Emergency stop active.',
    ],
    [
      'observe only at the limit',
      'trusted_session',
      'observe_only',
      25,
      START,
      at(1),
      'Trusted Session',
      'green',
      'Trusted session active, but',
    ],
  ])('spent session: %s', async (_n, state, mode, count, started, now, label, tone, headline) => {
    const limits = { action_count: count, max_actions: 25, session_timeout_ms: 600000, session_started_at: started };
    const view = session_view(state, mode, 'idle', limits, now);
    expect(view.label).toBe(label);
    expect(view.tone).toBe(tone);
    expect(view.headline.startsWith(headline)).toBe(true);
    // The page says the same in its header badge and its Session State tile, in the same tone.
    vi.useFakeTimers({ toFake: ['Date'], now });
    try {
      const session = { ...IDLE, ...limits, session_state: state, mode };
      const { container } = renderWithKit(<ComputerControl />, { api: api(session) });
      const badge = () => container.querySelector('header [data-status]');
      await waitFor(() => expect(badge()?.textContent).toBe(label));
      expect(badge()?.getAttribute('data-tone')).toBe(tone);
      const tile = container.querySelector('[data-metric-tile="Session State"]')!;
      expect(tile.querySelector('[data-tile-value]')?.textContent).toBe(label);
      expect(tile.getAttribute('data-tone')).toBe(tone);
      expect(container.querySelector('[data-headline]')?.textContent?.startsWith(headline)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['idle', 'idle', 'approval_required'],
    ['observing', 'observing', 'trusted_auto_run'],
    ['paused', 'paused', 'observe_only'],
    ['approval session under approval mode', 'approval_session', 'approval_required'],
    ['trusted session under an unknown mode', 'trusted_session', 'custom'],
  ])('no disagreement: %s', (_n, state, mode) => expect(posture_conflict(state, mode)).toBeNull());

  it("the desktop carriers are the desktop domains' supervisors with their agents, in order", () => {
    const sup = (id: string, name: string, domain: string) => ({ id, name, domain }) as Supervisor;
    const desktop = sup('1', 'Desktop Supervisor', 'desktop');
    const carriers = desktop_carriers([
      { supervisor: desktop, agent_name: 'Operator' },
      { supervisor: sup('2', 'Web Supervisor', 'web'), agent_name: 'Browser' },
      { supervisor: desktop, agent_name: 'Backup' },
      { supervisor: sup('3', 'Other', 'Computer'), agent_name: 'Case' },
    ]);
    expect(carriers.map((c) => [c.supervisor.name, c.agents])).toEqual([['Desktop Supervisor', ['Operator', 'Backup']]]);
  });

  it.each([
    ['pending with a tool', 'pending', 'os_tool', 'Waiting: os_tool'],
    ['pending without a tool', 'pending', '', 'Waiting for approval'],
    ['approved once', 'approved_once', 'os_tool', 'No pending action'],
  ])('pending status: %s', (_n, approval, tool, text) => expect(pending_status(approval, tool)).toBe(text));

  it.each([
    ['lines with a blank and a whitespace line', 'notepad\n\n   \ncode', 2],
    ['carriage returns', 'notepad\r\n\r\n  \r\ncode\r\n', 2],
    ['a final line feed starts no line', 'a\n', 1],
    ['empty', '', 0],
  ])('allowlist entries: %s', (_n, text, count) => expect(allowlist_entries(text)).toBe(count));
});

function api(session: Partial<ComputerSupervision>, settings: Record<string, string> = {}) {
  return new FakeApi({
    load_computer_supervision: () => ({ ...IDLE, ...session }),
    get_all_settings: () => settings,
    list_desktop_tool_owners: () => [],
    save_setting: () => ({ ok: true as const }),
    approve_computer_action: () => ({ ok: true as const }),
    reject_computer_action: () => ({ ok: true as const }),
    emergency_stop_computer_session: () => ({ ok: true as const }),
  });
}

describe('the page', () => {
  it('shows the pending block while an action is held, and approves or rejects the action it shows', async () => {
    const fake = api({
      session_state: 'approval_session',
      approval_state: 'pending',
      pending_tool: 'os_tool',
      pending_action: 'Click at (10, 20)',
      pending_token: 'tok-1',
    });
    renderWithKit(<ComputerControl />, { api: fake });
    expect(await screen.findByText('Click at (10, 20)')).toBeTruthy();
    fireEvent.click(screen.getByText('Approve Next Action'));
    await waitFor(() => expect(fake.callsOf('approve_computer_action')).toEqual([{ token: 'tok-1' }]));
    fireEvent.click(screen.getByText('Reject Pending Action'));
    await waitFor(() => expect(fake.callsOf('reject_computer_action')).toEqual([{ token: 'tok-1' }]));
  });

  it('keeps an approved action that has not run yet in sight, with Reject only', async () => {
    const fake = api({ approval_state: 'approved_once', pending_action: 'Click', pending_token: 'tok' });
    renderWithKit(<ComputerControl />, { api: fake });
    expect(await screen.findByText('Click')).toBeTruthy();
    expect(screen.getByText(/^Approved: it runs when Kelvarin next asks for it\./)).toBeTruthy();
    expect(screen.queryByText('Approve Next Action')).toBeNull();
    fireEvent.click(screen.getByText('Reject Pending Action'));
    await waitFor(() => expect(fake.callsOf('reject_computer_action')).toEqual([{ token: 'tok' }]));
  });

  it('an action text without a held state offers nothing', async () => {
    renderWithKit(<ComputerControl />, { api: api({ approval_state: 'idle', pending_action: 'Click', pending_token: '' }) });
    await screen.findByText(/No action is waiting right now/);
    expect(screen.queryByText('Approve Next Action')).toBeNull();
    expect(screen.queryByText('Reject Pending Action')).toBeNull();
  });

  it("refuses a guard value that would switch the guard off on the page, and shows the program's own refusal too", async () => {
    const fake = api({}, { computer_supervision_max_actions: '25' });
    const REFUSED = 'This change waits for the action in progress.';
    fake.on('save_setting', ({ value }) => (value === '40' ? new Failure(REFUSED) : { ok: true as const }));
    const { container } = renderWithKit(<ComputerControl />, { api: fake });
    await waitFor(() =>
      expect((container.querySelector('[data-field="computer_supervision_max_actions"]') as HTMLInputElement).value).toBe('25'),
    );
    const field = container.querySelector('[data-field="computer_supervision_max_actions"]') as HTMLInputElement;
    for (const value of ['0', '', '2.5']) {
      fireEvent.change(field, { target: { value } });
      fireEvent.blur(field);
      expect((await screen.findByRole('alert')).textContent).toBe(
        'Maximum actions per session must be a whole number of at least 1.',
      );
      expect(field.value).toBe(value);
    }
    expect(fake.callsOf('save_setting')).toEqual([]);
    fireEvent.change(field, { target: { value: '40' } });
    fireEvent.blur(field);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(REFUSED));
    expect(fake.callsOf('save_setting')).toEqual([{ key: 'computer_supervision_max_actions', value: '40' }]);
  });

  const ACTING = 'Kelvarin is acting on the desktop; this change waits for you. Try again when the action has finished.';
  const PENDING = { session_state: 'approval_session', approval_state: 'pending', pending_action: 'Click', pending_token: 'tok' };
  it.each([
    [
      'Start Trusted Session',
      'start_trusted_session',
      'trusted',
      {},
      () => fireEvent.click(screen.getByText('Start Trusted Session')),
    ],
    [
      'Start Approval Session',
      'start_approval_session',
      'approval',
      {},
      () => fireEvent.click(screen.getByText('Start Approval Session')),
    ],
    ['Approve', 'approve_computer_action', 'approve', PENDING, () => fireEvent.click(screen.getByText('Approve Next Action'))],
    [
      'the mode',
      'save_setting',
      'computer_supervision_mode',
      {},
      (c: HTMLElement) =>
        fireEvent.change(c.querySelector('select[data-field="computer_supervision_mode"]')!, {
          target: { value: 'trusted_auto_run' },
        }),
    ],
    [
      'the allowlist',
      'save_setting',
      'computer_supervision_allowlist',
      {},
      (c: HTMLElement) =>
        fireEvent.change(c.querySelector('textarea[data-field="computer_supervision_allowlist"]')!, {
          target: { value: 'gedit' },
        }),
    ],
  ] as Array<
    [
      string,
      'start_trusted_session' | 'start_approval_session' | 'approve_computer_action' | 'save_setting',
      string,
      Partial<ComputerSupervision>,
      (c: HTMLElement) => void,
    ]
  >)(
    'says beside %s, not in the banner, that a widening waits while Kelvarin acts',
    async (_n, operation, refusal, session, act) => {
      const fake = api(session);
      fake.on(operation, () => new Failure(ACTING, 'conflict', 409));
      const { container, errors } = renderWithKit(<ComputerControl />, { api: fake });
      await waitFor(() =>
        expect(container.querySelector('textarea[data-field="computer_supervision_allowlist"]')).not.toBeNull(),
      );
      if (operation === 'approve_computer_action') await screen.findByText('Approve Next Action');
      act(container);
      await waitFor(() => expect(fake.callsOf(operation).length).toBe(1));
      await waitFor(() => expect(container.querySelector(`[data-refusal="${refusal}"]`)?.textContent).toBe(ACTING));
      expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([ACTING]);
      expect(errors.snapshot()).toEqual([]);
    },
  );

  it('reports a failed session write instead of staying silent', async () => {
    const fake = api({});
    fake.on('emergency_stop_computer_session', () => new Failure('database is locked', 'operation_failed', 500));
    const { errors } = renderWithKit(<ComputerControl />, { api: fake });
    await screen.findByText('Emergency Stop');
    fireEvent.click(screen.getByText('Emergency Stop'));
    await waitFor(() => expect(errors.snapshot().map((e) => e.message)).toContain('database is locked'));
  });

  it('says, when mode and session disagree, what will happen and which control changes it', async () => {
    const { container } = renderWithKit(<ComputerControl />, {
      api: api({ session_state: 'trusted_session' }, { computer_supervision_mode: 'approval_required' }),
    });
    const note = await screen.findByRole('note');
    expect(note.dataset.postureConflict).toBe('mode');
    expect(screen.getAllByText(/every desktop action still waits for your approval/).length).toBe(2);
    // The name of the control is its label, so a click on it takes the user to the select.
    expect(container.querySelector(`select#${note.querySelector('label')!.htmlFor}`)?.getAttribute('data-field')).toBe(
      'computer_supervision_mode',
    );
  });

  it.each([
    [
      'names the supervisor and the agents that hold the desktop tool',
      [{ agent_name: 'Desktop Operator' }, { agent_name: 'Spare' }],
      'Desktop tool held by: Desktop Operator, Spare',
    ],
    ['says how to link the tool when no desktop supervisor holds it', [], 'No supervisor can act on the desktop yet'],
  ])('Operator Stack %s', async (_n, rows, text) => {
    const supervisor = {
      id: '5',
      name: 'Desktop Supervisor',
      domain: 'desktop',
      description: null,
      model: null,
      bypass_synthesizer: false,
    } as unknown as Supervisor;
    const fake = api({});
    fake.on('list_desktop_tool_owners', () => rows.map((r) => ({ supervisor, ...r })));
    renderWithKit(<ComputerControl />, { api: fake });
    // The deepest element that holds the whole text: each agent's name is an element of its own.
    const holds = (el: Element | null) => (el?.textContent ?? '').includes(text);
    const found = await screen.findByText((_, el) => holds(el) && ![...(el?.children ?? [])].some(holds));
    expect(found.textContent).toContain(text);
    expect(screen.queryByText(/Restart the app/)).toBeNull();
  });

  it('says when the session cannot be read instead of showing defaults', async () => {
    const fake = api({});
    fake.on('load_computer_supervision', () => new Failure('no such table: settings', 'operation_failed', 500));
    renderWithKit(<ComputerControl />, { api: fake });
    expect((await screen.findByText(/The session could not be read/)).textContent).toContain('no such table: settings');
  });
});
