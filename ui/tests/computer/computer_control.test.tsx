// The Computer page: what it derives from the stored session, and what each control sends.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { allowlist_entries, pending_status, session_view } from '@/routes/computer_control/presentation';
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
    ['idle shows the posture', 'idle', 'observe_only', 'idle', 'Idle', 'Observation only.', 'Start an approval session before handing over any desktop task.'],
    ['unknown mode while idle', 'idle', 'custom', 'idle', 'Idle', 'Unknown supervision posture.', 'Start an approval session'],
    ['unknown state', 'busy', 'approval_required', 'idle', 'Idle', 'Approval required.', 'Review the current session state before continuing.'],
    ['approval with a pending action', 'approval_session', 'approval_required', 'pending', 'Approval Session', 'Approval session active.', 'Approve or reject the staged desktop action.'],
    ['approval without one', 'approval_session', 'approval_required', 'approved_once', 'Approval Session', 'Approval session active.', 'Continue the task'],
    ['emergency stop', 'emergency_stopped', 'approval_required', 'idle', 'Emergency Stop', 'Emergency stop active.', 'Reset the session'],
  ])('%s', (_name, state, mode, approval, label, headline, next) => {
    const view = session_view(state, mode, approval);
    expect(view.label).toBe(label);
    expect(view.headline.startsWith(headline)).toBe(true);
    expect(view.next_step.startsWith(next)).toBe(true);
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
    get_computer_supervisor: () => null,
    save_setting: () => ({ ok: true as const }),
    approve_computer_action: () => ({ ok: true as const }),
    reject_computer_action: () => ({ ok: true as const }),
    emergency_stop_computer_session: () => ({ ok: true as const }),
  });
}

describe('the page', () => {
  it('shows the pending block only while an approval is pending, and approves the action it shows', async () => {
    const fake = api({ session_state: 'approval_session', approval_state: 'pending', pending_tool: 'os_tool', pending_action: 'Click at (10, 20)', pending_token: 'tok-1' });
    renderWithKit(<ComputerControl />, { api: fake });
    expect(await screen.findByText('Click at (10, 20)')).toBeTruthy();
    fireEvent.click(screen.getByText('Approve Next Action'));
    await waitFor(() => expect(fake.callsOf('approve_computer_action')).toEqual([{ token: 'tok-1' }]));
  });

  it.each([
    ['approved once keeps its description but offers no approval', { approval_state: 'approved_once', pending_action: 'Click', pending_token: 'tok' }],
    ['an action text without a pending state', { approval_state: 'idle', pending_action: 'Click', pending_token: '' }],
  ])('%s', async (_n, session) => {
    renderWithKit(<ComputerControl />, { api: api(session) });
    await screen.findByText(/No action is waiting right now/);
    expect(screen.queryByText('Approve Next Action')).toBeNull();
  });

  it('shows the refusal of a guard value that would switch the guard off, next to the field', async () => {
    const fake = api({}, { computer_supervision_max_actions: '25' });
    fake.on('save_setting', ({ key }) =>
      key === 'computer_supervision_max_actions' ? new Failure('Maximum actions per session must be a whole number of at least 1.') : { ok: true as const },
    );
    const { container } = renderWithKit(<ComputerControl />, { api: fake });
    await waitFor(() => expect((container.querySelector('[data-field="computer_supervision_max_actions"]') as HTMLInputElement).value).toBe('25'));
    const field = container.querySelector('[data-field="computer_supervision_max_actions"]') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '0' } });
    fireEvent.blur(field);
    await waitFor(() => expect(fake.callsOf('save_setting').length).toBe(1));
    expect((await screen.findByRole('alert')).textContent).toBe('Maximum actions per session must be a whole number of at least 1.');
    expect(fake.callsOf('save_setting')).toEqual([{ key: 'computer_supervision_max_actions', value: '0' }]);
    expect(field.value).toBe('0');
  });

  it('reports a failed session write instead of staying silent', async () => {
    const fake = api({});
    fake.on('emergency_stop_computer_session', () => new Failure('database is locked', 'operation_failed', 500));
    const { errors } = renderWithKit(<ComputerControl />, { api: fake });
    await screen.findByText('Emergency Stop');
    fireEvent.click(screen.getByText('Emergency Stop'));
    await waitFor(() => expect(errors.snapshot().map((e) => e.message)).toContain('database is locked'));
  });

  it('says when the session cannot be read instead of showing defaults', async () => {
    const fake = api({});
    fake.on('load_computer_supervision', () => new Failure('no such table: settings', 'operation_failed', 500));
    renderWithKit(<ComputerControl />, { api: fake });
    expect((await screen.findByText(/The session could not be read/)).textContent).toContain('no such table: settings');
  });
});
