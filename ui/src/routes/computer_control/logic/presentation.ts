// What the Computer page derives from the stored session: posture, headline, next step, badges.
import { colour_for, type ColourTable } from '@/components/colour_table';
import type { Supervisor, ToolOwner } from '@/state/records';

/** The session state's tone: warm for a halt or a spent session, green for trust, blue while each
 *  action waits. */
export const SESSION_TONES: ColourTable = {
  cases: {
    idle: 'slate',
    observing: 'slate',
    limit_reached: 'amber',
    timed_out: 'amber',
    paused: 'amber',
    trusted_session: 'green',
    approval_session: 'blue',
    emergency_stopped: 'red',
  },
  otherwise: 'slate',
};

export const MODE_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'observe_only', label: 'Observe Only' },
  { value: 'approval_required', label: 'Approval Required' },
  { value: 'session_trusted', label: 'Trusted Per Session' },
  { value: 'trusted_auto_run', label: 'Trusted Auto-Run' },
];

const POSTURE: Readonly<Record<string, string>> = {
  observe_only: 'Observation only. Kelvarin can inspect and propose, but not execute desktop actions.',
  approval_required: 'Approval required. Every desktop action should stage a permission gate first.',
  session_trusted: 'Session trusted. Kelvarin can act inside the current guardrails for this session.',
  trusted_auto_run: 'Trusted auto-run. Kelvarin can proceed automatically inside the configured policy bounds.',
};

export function posture_text(mode: string): string {
  return Object.hasOwn(POSTURE, mode) ? POSTURE[mode] : 'Unknown supervision posture. Review settings before continuing.';
}

export interface SessionView {
  /** The state as the gate treats it: the stored one, or `limit_reached` / `timed_out` once spent. */
  status: string;
  label: string;
  /** The tone of the state's badge and tile (`SESSION_TONES`). */
  tone: string;
  headline: string;
  next_step: string;
  /** Set when the mode and the session disagree: what the gate will really do, and the fix. */
  conflict: PostureConflict | null;
}

/** The mode and the session disagree; the stricter one decides at the gate. */
export interface PostureConflict {
  /** What will really happen, in place of the session's usual headline. */
  headline: string;
  /** How to change it, naming the control. */
  fix: string;
  /** The control that changes it: the Supervision Mode select, or the session buttons. */
  control: 'mode' | 'session';
}

function mode_label(mode: string): string {
  return MODE_OPTIONS.find((o) => o.value === mode)?.label ?? mode;
}

/** What the gate does when mode and session say different things (it takes the stricter). */
export function posture_conflict(state: string, mode: string): PostureConflict | null {
  const acting = state === 'approval_session' || state === 'trusted_session';
  if (acting && mode === 'observe_only') {
    return {
      headline: `${state === 'trusted_session' ? 'Trusted' : 'Approval'} session active, but the Supervision Mode is Observe Only: no desktop action will run. Kelvarin can only inspect and propose.`,
      fix: 'To let actions run, change Supervision Mode to Approval Required or a trusted mode.',
      control: 'mode',
    };
  }
  if (state === 'trusted_session' && mode === 'approval_required') {
    return {
      headline:
        'Trusted session active, but the Supervision Mode is Approval Required: every desktop action still waits for your approval.',
      fix: 'To let actions run without approval, change Supervision Mode to Trusted Per Session or Trusted Auto-Run.',
      control: 'mode',
    };
  }
  if (state === 'approval_session' && (mode === 'session_trusted' || mode === 'trusted_auto_run')) {
    return {
      headline: `Approval session active: each desktop action waits for your approval, although the Supervision Mode is ${mode_label(mode)}.`,
      fix: 'To let actions run without approval, use Start Trusted Session.',
      control: 'session',
    };
  }
  return null;
}

/** What the session has used up, as the gate counts it. */
export interface SessionLimits {
  action_count: number;
  max_actions: number;
  session_timeout_ms: number;
  session_started_at: string | null;
}

/** The states in which the gate applies the action limit and the time-out. */
function limited(state: string, mode: string): boolean {
  return mode !== 'observe_only' && !['idle', 'observing', 'paused', 'emergency_stopped'].includes(state);
}

/** When the session times out (ms since the epoch), or null when it never does. */
export function timeout_at(limits: SessionLimits): number | null {
  if (limits.session_started_at === null || limits.session_timeout_ms <= 0) return null;
  const started = Date.parse(limits.session_started_at);
  return Number.isNaN(started) ? null : started + limits.session_timeout_ms;
}

type SessionTexts = Omit<SessionView, 'conflict' | 'tone'>;

/** The session has used its actions or its time: the gate refuses every action until a new start. */
function spent_view(state: string, mode: string, limits: SessionLimits, now: number): SessionTexts | null {
  if (!limited(state, mode)) return null;
  if (limits.max_actions > 0 && limits.action_count >= limits.max_actions) {
    return {
      status: 'limit_reached',
      label: 'Action Limit Reached',
      headline: `The session has used all ${limits.max_actions} of its desktop actions: every further action is refused.`,
      next_step: 'Start a fresh session, or raise Maximum Actions Per Session, before asking Kelvarin to act again.',
    };
  }
  const deadline = timeout_at(limits);
  if (deadline !== null && now >= deadline) {
    return {
      status: 'timed_out',
      label: 'Session Timed Out',
      headline: `The session timed out after ${limits.session_timeout_ms} ms: every desktop action is refused.`,
      next_step: 'Start a fresh session before asking Kelvarin to act again.',
    };
  }
  return null;
}

export function session_view(
  state: string,
  mode: string,
  approval_state: string,
  limits?: SessionLimits,
  now: number = Date.now(),
): SessionView {
  const spent = limits ? spent_view(state, mode, limits, now) : null;
  if (spent) return { ...spent, tone: colour_for(SESSION_TONES, spent.status), conflict: null };
  const view = { ...session_texts(state, mode, approval_state), tone: colour_for(SESSION_TONES, state) };
  const conflict = posture_conflict(state, mode);
  if (!conflict) return { ...view, conflict };
  const next_step = approval_state === 'pending' ? 'Approve or reject the staged desktop action.' : conflict.fix;
  return { ...view, headline: conflict.headline, next_step, conflict };
}

function session_texts(state: string, mode: string, approval_state: string): SessionTexts {
  const texts = session_state_texts(state, mode, approval_state);
  return { status: Object.hasOwn(SESSION_TONES.cases, state) ? state : 'idle', ...texts };
}

function session_state_texts(state: string, mode: string, approval_state: string): Omit<SessionTexts, 'status'> {
  switch (state) {
    case 'idle':
      return {
        label: 'Idle',
        headline: posture_text(mode),
        next_step: 'Start an approval session before handing over any desktop task.',
      };
    case 'observing':
      return {
        label: 'Observing',
        headline: 'Observation session active. Kelvarin should inspect first and avoid direct desktop actions.',
        next_step: 'Keep observing until Kelvarin can describe the next action clearly.',
      };
    case 'approval_session':
      return {
        label: 'Approval Session',
        headline: 'Approval session active. Each desktop action should wait for your explicit approval.',
        next_step:
          approval_state === 'pending'
            ? 'Approve or reject the staged desktop action.'
            : 'Continue the task and review each staged action before approval.',
      };
    case 'trusted_session':
      return {
        label: 'Trusted Session',
        headline: 'Trusted session active. Kelvarin can execute bounded desktop actions inside the configured guardrails.',
        next_step: 'Monitor the trace and keep the allowlist narrow while actions execute.',
      };
    case 'paused':
      return {
        label: 'Paused',
        headline: 'Session paused. No desktop actions should continue until you resume or restart the session.',
        next_step: 'Resume or end the session before asking Kelvarin to act again.',
      };
    case 'emergency_stopped':
      return {
        label: 'Emergency Stop',
        headline: 'Emergency stop active. Kelvarin must not touch the desktop until you reset the session.',
        next_step: 'Reset the session after reviewing what triggered the stop.',
      };
    default:
      return { label: 'Idle', headline: posture_text(mode), next_step: 'Review the current session state before continuing.' };
  }
}

export function pending_status(approval_state: string, pending_tool: string): string {
  if (approval_state !== 'pending') return 'No pending action';
  return pending_tool === '' ? 'Waiting for approval' : 'Waiting: ' + pending_tool;
}

/** Lines of the allowlist that hold something besides whitespace. */
export function allowlist_entries(allowlist: string): number {
  if (allowlist === '') return 0;
  const lines = allowlist.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines.filter((line) => line.trim() !== '').length;
}

export function words(value: string): string {
  return value.replaceAll('_', ' ');
}

/** The supervisors that carry desktop requests (domains "computer" and "desktop") with their agents
 *  that hold the desktop tool, in the order listed. */
export function desktop_carriers(owners: readonly ToolOwner[]): { supervisor: Supervisor; agents: string[] }[] {
  const carriers: { supervisor: Supervisor; agents: string[] }[] = [];
  for (const { supervisor, agent_name } of owners) {
    if (supervisor.domain !== 'computer' && supervisor.domain !== 'desktop') continue;
    const known = carriers.find((c) => c.supervisor.id === supervisor.id);
    if (known) known.agents.push(agent_name);
    else carriers.push({ supervisor, agents: [agent_name] });
  }
  return carriers;
}
