// The Computer page: the supervision policy, the session controls and the pending desktop action.
// Every control is one operation; the page shows what is stored after it.
import { useEffect, useState, type ReactNode } from 'react';
import { Icon } from '@/components/icon';
import { MetricTile } from '@/components/metric_tile';
import { ChecklistItem } from '@/components/checklist_item';
import { colour_for } from '@/components/colour_table';
import { useQueryClient } from '@tanstack/react-query';
import { invalidate, useOpMutation, useOpQuery } from '@/state/queries';
import { useWriteQueue } from '@/state/use_draft';
import { DraftField } from '@/components/draft_field';
import { callOp, type ApiError } from '@/state/api_client';
import type { Operation } from '@/state/operations';
import type { ComputerSupervision, ToolOwner } from '@/state/records';
import {
  allowlist_entries,
  desktop_carriers,
  MODE_OPTIONS,
  pending_status,
  type PostureConflict,
  SESSION_BADGE_COLOURS,
  SESSION_BADGE_LABELS,
  session_view,
  timeout_at,
  words,
} from './presentation';
import { Button } from '@/components/button';

const RELOAD: Operation[] = ['load_computer_supervision', 'get_all_settings'];

const CARD = 'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm';
const EYEBROW = 'text-[10px] font-black uppercase tracking-[0.2em] text-slate-400';

export function SessionStateBadge({ state }: { state: string }) {
  return (
    <span
      data-session-badge={state}
      className={
        'inline-flex items-center rounded-full px-3 py-1 text-[10px] font-black uppercase tracking-[0.18em] ' +
        colour_for(SESSION_BADGE_COLOURS, state)
      }
    >
      {colour_for(SESSION_BADGE_LABELS, state)}
    </span>
  );
}

export function ComputerControl() {
  // While a session runs the gate may hold an action at any moment: look again every two seconds.
  const supervision = useOpQuery('load_computer_supervision', undefined, {
    refetchInterval: (q) => (q.state.data && q.state.data.session_state !== 'idle' ? 2000 : false),
  });
  const settings = useOpQuery('get_all_settings');
  const owners = useOpQuery('list_desktop_tool_owners');

  const s = supervision.data;
  const stored = settings.data ?? {};
  const raw = (key: string, fallback: string) => (Object.hasOwn(stored, key) ? stored[key] : fallback);
  const mode = raw('computer_supervision_mode', s?.mode ?? 'approval_required');
  const allowlist = raw('computer_supervision_allowlist', '');
  const state = s?.session_state ?? 'idle';
  const approval = s?.approval_state ?? 'idle';
  const now = useNowAtDeadline(s ? timeout_at(s) : null);
  const view = session_view(state, mode, approval, s, now);
  const entries = allowlist_entries(allowlist);

  const refresh = () => {
    void supervision.refetch();
    void settings.refetch();
  };

  return (
    <section className="page custom-scrollbar flex-1 overflow-y-auto bg-slate-50" data-page="ComputerControl">
      <div className="mx-auto flex max-w-7xl flex-col gap-6 px-8 py-8">
        <header className="grid gap-4 lg:grid-cols-[1fr_auto] lg:items-end">
          <div>
            <p className={EYEBROW}>Computer Supervision</p>
            <h1 className="mt-2 text-3xl font-black tracking-tight text-slate-900">Supervise a whole-computer session safely.</h1>
            <p className="mt-2 max-w-3xl text-sm text-slate-500">
              This control surface lets Kelvarin operate at the computer level with explicit guardrails. Start in observation or
              approval mode, cap actions, restrict allowed apps, and keep the full run trace attached.
            </p>
          </div>
          <div className="flex items-center gap-3">
            <SessionStateBadge state={state} />
            <Button
              variant="bare"
              onClick={refresh}
              className="inline-flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm font-bold text-slate-700 hover:bg-slate-50"
            >
              <Icon name="refresh" /> Refresh
            </Button>
          </div>
        </header>

        {supervision.isError && (
          <p role="alert" className="rounded-2xl border border-red-200 bg-red-50 p-4 text-sm text-red-700" data-supervision-error>
            The session could not be read: {supervision.error.message}. Desktop actions stay refused until it can be.
          </p>
        )}

        <div className="grid gap-6 xl:grid-cols-[1fr_300px]">
          <div className={CARD}>
            {/* The next step sits beside the heading only where both get room; below it otherwise. */}
            <div className="grid gap-4 2xl:grid-cols-[minmax(0,1fr)_minmax(140px,280px)] 2xl:items-start">
              <div className="min-w-0">
                <p className={EYEBROW}>Desktop Supervision Console</p>
                <h2 className="mt-2 text-xl font-black text-slate-900">
                  Control whole-computer sessions with a clear operating posture.
                </h2>
                <p className="mt-2 text-sm text-slate-600" data-headline>
                  {view.headline}
                </p>
              </div>
              <div className="rounded-2xl border border-slate-200 bg-slate-50 p-3 2xl:text-right">
                <p className={EYEBROW}>Next Step</p>
                <p className="mt-1 text-sm font-bold text-slate-800" data-next-step>
                  {view.next_step}
                </p>
              </div>
            </div>
            <div className="mt-5 grid gap-3 md:grid-cols-3">
              <MetricTile
                label="Session State"
                value={<span className="capitalize">{words(state)}</span>}
                caption="Current control posture"
                icon="toggle_on"
              />
              <MetricTile
                label="Pending Approval"
                value={<span className="capitalize">{words(approval)}</span>}
                caption="Action gate status"
                icon="fact_check"
              />
              <MetricTile
                label="Allowlist Entries"
                value={<span className="capitalize">{String(entries)}</span>}
                caption="Apps or window filters"
                icon="rule_folder"
              />
            </div>
          </div>
          <div className={CARD}>
            <p className={EYEBROW}>Operator Checklist</p>
            <h2 className="mt-2 text-lg font-black text-slate-900">Before trusting takeover</h2>
            <div className="mt-4 flex flex-col gap-3">
              <ChecklistItem
                title="Use approval mode first"
                detail="Start with explicit approvals until the task pattern is predictable."
                done={mode === 'approval_required'}
              />
              <ChecklistItem
                title="Keep an allowlist"
                detail="Restrict computer actions to specific apps or windows."
                done={entries > 0}
              />
              <ChecklistItem
                title="Review pending action"
                detail="Never approve blindly; inspect the exact action summary first."
                done={approval !== 'pending'}
              />
              <ChecklistItem
                title="Know the kill switch"
                detail="Emergency Stop should always remain the fallback if behavior drifts."
                done
              />
            </div>
          </div>
        </div>

        <div className="grid gap-6 xl:grid-cols-[1fr_340px]">
          <div className="flex flex-col gap-6">
            <Guardrails stored={stored} mode={mode} allowlist={allowlist} loaded={settings.isSuccess} />
            <SessionControls supervision={s} view={view} mode={mode} />
          </div>
          <div className="flex flex-col gap-6">
            <div className={CARD}>
              <h2 className="text-lg font-black text-slate-900">Operator Stack</h2>
              <OperatorStack owners={owners.data} loading={owners.isPending} />
            </div>
            <div className={CARD}>
              <h2 className="text-lg font-black text-slate-900">Safety Notes</h2>
              <ul className="mt-3 list-disc space-y-2 pl-5 text-sm text-slate-600">
                <li>Observe first. Let Kelvarin see and explain the next action before it gets a trusted session.</li>
                <li>Keep the allowlist narrow. Restrict the agent to specific apps or window titles.</li>
                <li>
                  Treat emergency stop as the kill switch. If confidence drops or behavior looks wrong, stop the session
                  immediately.
                </li>
                <li>Use the execution trace after every run. Broad desktop actions should always be auditable.</li>
              </ul>
            </div>
          </div>
        </div>
      </div>
    </section>
  );
}

const MODE_SELECT_ID = 'computer-supervision-mode';

// Who carries a desktop request: the supervisor of a desktop domain with the agents of it that
// hold the desktop tool; or, when there is none, how to link the tool.
function OperatorStack({ owners, loading }: { owners: ToolOwner[] | undefined; loading: boolean }) {
  const carriers = desktop_carriers(owners ?? []);
  if (carriers.length === 0) {
    return (
      <p
        className="mt-4 rounded-2xl border border-dashed border-slate-300 bg-slate-50 p-4 text-xs text-slate-500"
        data-no-carrier
      >
        {loading
          ? 'Loading the desktop supervisor...'
          : 'No supervisor can act on the desktop yet: no agent of a desktop supervisor holds the desktop tool (os_tool). Add os_tool to an agent in the Agents workshop, then assign that agent to the Desktop Supervisor in the Supervisors workshop.'}
      </p>
    );
  }
  return (
    <div className="mt-4 flex flex-col gap-3">
      {carriers.map(({ supervisor, agents }) => (
        <div
          key={supervisor.id}
          className="rounded-2xl border border-slate-200 bg-slate-50 p-4"
          data-computer-supervisor={supervisor.name}
        >
          <div className="flex items-center justify-between gap-2">
            <h3 className="text-sm font-bold text-slate-900">{supervisor.name}</h3>
            <span className="rounded-full bg-blue-50 px-2 py-0.5 text-[10px] font-bold text-blue-700">{supervisor.domain}</span>
          </div>
          {supervisor.description && <p className="mt-2 text-xs text-slate-600">{supervisor.description}</p>}
          <p className="mt-2 text-xs text-slate-700" data-carrier-agents>
            Desktop tool held by: {agents.join(', ')}
          </p>
          <p className="mt-1 text-xs text-slate-500">Model: {supervisor.model || 'default runtime'}</p>
          <p className="text-xs text-slate-500">Bypass synthesizer: {supervisor.bypass_synthesizer ? 'enabled' : 'disabled'}</p>
        </div>
      ))}
    </div>
  );
}

// Mode and session disagree: the fix, with the name of the control that makes it. A mode fix names
// the select as its label, so a click on the name takes the user there.
function ConflictNote({ conflict }: { conflict: PostureConflict }) {
  return (
    <p
      role="note"
      data-posture-conflict={conflict.control}
      className="mt-3 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800"
    >
      {conflict.fix}{' '}
      {conflict.control === 'mode' ? (
        <label htmlFor={MODE_SELECT_ID} className="cursor-pointer font-bold underline">
          Supervision Mode is under Session Guardrails.
        </label>
      ) : (
        <span className="font-bold">The button is below.</span>
      )}
    </p>
  );
}

function Field({ label, help, children }: { label: string; help: ReactNode; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-2">
      <span className="text-xs font-bold uppercase tracking-wider text-slate-500">{label}</span>
      {children}
      <span className="text-xs text-slate-400">{help}</span>
    </label>
  );
}

const INPUT =
  'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none focus:border-brand-blue focus:ring-2 focus:ring-blue-100';

function Guardrails({
  stored,
  mode,
  allowlist,
  loaded,
}: {
  stored: Record<string, string>;
  mode: string;
  allowlist: string;
  loaded: boolean;
}) {
  // Mode and allowlist go through one serial queue, so the latest edit is the one that stays.
  const client = useQueryClient();
  const queue = useWriteQueue('computer_policy', async (patch) => {
    for (const [key, value] of Object.entries(patch)) await callOp('save_setting', { key, value: String(value) });
    await invalidate(client, ['get_all_settings']);
  });
  const save = useOpMutation('save_setting', { invalidates: ['get_all_settings'] });
  const known = MODE_OPTIONS.some((o) => o.value === mode);
  return (
    <div className={CARD}>
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-black text-slate-900">Session Guardrails</h2>
          <p className="mt-1 text-sm text-slate-500">Choose how much autonomy Kelvarin gets before touching the desktop.</p>
        </div>
        <span className="rounded-full bg-slate-100 px-3 py-1 text-[10px] font-bold uppercase tracking-wider text-slate-500">
          Policy Backed
        </span>
      </div>
      <div className="mt-5 grid gap-5 md:grid-cols-2">
        <Field label="Supervision Mode" help="Start with approval mode until the operator surface is fully trusted.">
          <select
            id={MODE_SELECT_ID}
            className={INPUT}
            value={mode}
            data-field="computer_supervision_mode"
            onChange={(e) => save.mutate({ key: 'computer_supervision_mode', value: e.target.value })}
          >
            {!known && <option value={mode}>{mode}</option>}
            {MODE_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <GuardNumber
          label="Maximum Actions Per Session"
          help="Prevents long runaway sessions on the desktop."
          setting="computer_supervision_max_actions"
          stored={stored.computer_supervision_max_actions ?? '25'}
          min={1}
          max={200}
        />
        <GuardNumber
          label="Session Timeout (ms)"
          help="Automatic stop window for broad computer-control sessions."
          setting="computer_supervision_session_timeout_ms"
          stored={stored.computer_supervision_session_timeout_ms ?? '600000'}
          min={10000}
          step={10000}
        />
        <Field
          label="Allowed Apps / Windows"
          help={
            <>
              Use one line per app or keyword, for example <code>chrome.exe</code> or <code>Visual Studio Code</code>.
            </>
          }
        >
          {loaded ? (
            <DraftField
              multiline
              queue={queue}
              field="computer_supervision_allowlist"
              stored={allowlist}
              className="min-h-[120px]"
              placeholder="One app, title keyword, or process per line..."
            />
          ) : (
            <textarea
              className={INPUT + ' min-h-[120px]'}
              disabled
              placeholder="One app, title keyword, or process per line..."
            />
          )}
        </Field>
      </div>
    </div>
  );
}

// A guard field: saved when the value is committed (leaving the field or Enter). A value the
// program refuses stays in the field with the reason under it.
function GuardNumber({
  label,
  help,
  setting,
  stored,
  ...limits
}: {
  label: string;
  help: string;
  setting: string;
  stored: string;
  min: number;
  max?: number;
  step?: number;
}) {
  const [draft, setDraft] = useState(stored);
  const [seen, setSeen] = useState(stored);
  const [refusal, setRefusal] = useState<string | null>(null);
  if (seen !== stored) {
    setSeen(stored);
    setDraft(stored);
    setRefusal(null);
  }
  const save = useOpMutation('save_setting', { invalidates: ['get_all_settings', 'load_computer_supervision'], quiet: true });
  const commit = () => {
    if (draft === stored && refusal === null) return;
    save.mutate(
      { key: setting, value: draft },
      { onSuccess: () => setRefusal(null), onError: (error: ApiError) => setRefusal(error.message) },
    );
  };
  return (
    <Field label={label} help={help}>
      <input
        type="number"
        className={INPUT + (refusal ? ' border-red-300' : '')}
        data-field={setting}
        value={draft}
        {...limits}
        aria-invalid={refusal ? true : undefined}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
        }}
      />
      {refusal && (
        <span role="alert" className="text-xs font-semibold text-red-600" data-refusal={setting}>
          {refusal}
        </span>
      )}
    </Field>
  );
}

const SESSION_BUTTONS: ReadonlyArray<{ label: string; op: Operation; icon: string; look: string; iconColour?: string }> = [
  { label: 'Observe', op: 'start_observation_session', icon: 'visibility', look: 'bg-slate-900 text-white', iconColour: 'white' },
  {
    label: 'Start Approval Session',
    op: 'start_approval_session',
    icon: 'fact_check',
    look: 'bg-blue-600 text-white',
    iconColour: 'white',
  },
  {
    label: 'Start Trusted Session',
    op: 'start_trusted_session',
    icon: 'verified_user',
    look: 'bg-emerald-600 text-white',
    iconColour: 'white',
  },
  {
    label: 'Pause',
    op: 'pause_computer_session',
    icon: 'pause_circle',
    look: 'border border-amber-300 bg-amber-50 text-amber-800',
    iconColour: '#92400e',
  },
  // The icon font has no "emergency_home" glyph; "report" (a stop octagon) is the nearest.
  {
    label: 'Emergency Stop',
    op: 'emergency_stop_computer_session',
    icon: 'report',
    look: 'border border-red-300 bg-red-50 text-red-700',
    iconColour: '#dc2626',
  },
  {
    label: 'End Session',
    op: 'end_computer_session',
    icon: 'stop_circle',
    look: 'border border-slate-200 bg-white text-slate-700',
  },
];

function SessionControls({
  supervision,
  view,
  mode,
}: {
  supervision: ComputerSupervision | undefined;
  view: ReturnType<typeof session_view>;
  mode: string;
}) {
  const run = useTransition();
  const approve = useOpMutation('approve_computer_action', { invalidates: RELOAD });
  const reject = useOpMutation('reject_computer_action', { invalidates: RELOAD });
  const s = supervision;
  const pending = s !== undefined && s.approval_state === 'pending' && s.pending_token !== '';
  return (
    <div className={CARD}>
      <h2 className="text-lg font-black text-slate-900">Session Controls</h2>
      <p className="mt-1 text-sm text-slate-500">
        These controls manage the operator state. The actual desktop actions should still remain approval-aware and fully traced.
      </p>
      <div className="mt-5 rounded-2xl border border-slate-200 bg-slate-50 p-4">
        <p className={EYEBROW}>Current Session</p>
        <p className="mt-1 text-2xl font-black text-slate-900" data-session-label>
          {view.label}
        </p>
        <p className="mt-1 text-sm text-slate-600">{view.headline}</p>
        {view.conflict && <ConflictNote conflict={view.conflict} />}
      </div>
      <div className="mt-4 grid gap-3 md:grid-cols-3">
        <Box label="Actions Used" value={s ? String(s.action_count) : '0'} large data="actions-used" />
        <Box
          label="Pending Approval"
          value={pending_status(s?.approval_state ?? 'idle', s?.pending_tool ?? '')}
          data="pending-status"
        />
        <Box label="Mode" value={words(mode)} data="mode" />
      </div>
      <div className="mt-4">
        {pending ? (
          <div className="rounded-2xl border border-blue-200 bg-blue-50 p-4" data-pending-block>
            <p className="text-[10px] font-black uppercase tracking-[0.2em] text-blue-600">Pending Approval</p>
            {/* The whole action, as approval binds to it: a long one scrolls, nothing is cut. */}
            <p
              className="custom-scrollbar mt-2 max-h-72 overflow-y-auto whitespace-pre-wrap font-mono text-sm text-blue-900 [overflow-wrap:anywhere]"
              data-pending-action
            >
              {s.pending_action}
            </p>
            <div className="mt-3 flex flex-wrap gap-2">
              <Button
                variant="bare"
                className="inline-flex items-center gap-2 rounded-xl bg-blue-600 px-4 py-2 text-sm font-bold text-white disabled:opacity-50"
                disabled={approve.isPending}
                onClick={() => approve.mutate({ token: s.pending_token })}
              >
                <Icon name="task_alt" colour="white" /> Approve Next Action
              </Button>
              <Button
                variant="bare"
                className="inline-flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm font-bold text-slate-700"
                onClick={() => reject.mutate({})}
              >
                <Icon name="cancel" /> Reject Pending Action
              </Button>
            </div>
          </div>
        ) : (
          <div className="rounded-2xl border border-dashed border-slate-300 bg-slate-50 p-4" data-no-pending>
            <p className={EYEBROW}>Pending Approval</p>
            <p className="mt-2 text-sm text-slate-500">
              No action is waiting right now. Leave this page open when using approval mode so you can review the next step
              quickly.
            </p>
          </div>
        )}
      </div>
      <div className="mt-5 flex flex-wrap gap-2">
        {SESSION_BUTTONS.map((b) => (
          <Button
            variant="bare"
            key={b.op}
            className={'inline-flex items-center gap-2 rounded-xl px-4 py-2 text-sm font-bold ' + b.look}
            onClick={() => run(b.op)}
          >
            <Icon name={b.icon} colour={b.iconColour} /> {b.label}
          </Button>
        ))}
      </div>
    </div>
  );
}

// The current time, taken again when `deadline` passes: a session times out with nothing stored
// changing, so nothing else would draw the page anew then.
function useNowAtDeadline(deadline: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (deadline === null) return;
    const wait = deadline - Date.now();
    if (wait <= 0) {
      if (now < deadline) setNow(Date.now());
      return;
    }
    const timer = setTimeout(() => setNow(Date.now()), Math.min(wait, 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [deadline, now]);
  return now;
}

// The six session operations take no arguments and reload the same two queries.
function useTransition() {
  const observe = useOpMutation('start_observation_session', { invalidates: RELOAD });
  const approval = useOpMutation('start_approval_session', { invalidates: RELOAD });
  const trusted = useOpMutation('start_trusted_session', { invalidates: RELOAD });
  const pause = useOpMutation('pause_computer_session', { invalidates: RELOAD });
  const stop = useOpMutation('emergency_stop_computer_session', { invalidates: RELOAD });
  const end = useOpMutation('end_computer_session', { invalidates: RELOAD });
  const byOp: Partial<Record<Operation, { mutate: (args: Record<string, never>) => void }>> = {
    start_observation_session: observe,
    start_approval_session: approval,
    start_trusted_session: trusted,
    pause_computer_session: pause,
    emergency_stop_computer_session: stop,
    end_computer_session: end,
  };
  return (op: Operation) => byOp[op]?.mutate({});
}

function Box({ label, value, large = false, data }: { label: string; value: string; large?: boolean; data: string }) {
  return (
    <div className="rounded-2xl border border-slate-200 bg-white p-4" data-box={data}>
      <p className={EYEBROW}>{label}</p>
      <p className={'mt-1 font-bold text-slate-900 ' + (large ? 'text-2xl' : 'text-sm')}>{value}</p>
    </div>
  );
}
