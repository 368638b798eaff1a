// The Computer page: the supervision policy, the session controls and the pending desktop action.
// Every control is one operation; the page shows what is stored after it.
import { Button } from '@/components/button';
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { StatusBadge } from '@/components/badge';
import { Icon } from '@/components/icon';
import { useAllSettings } from './api/get_all_settings';
import { useComputerSupervision } from './api/load_computer_supervision';
import { useDesktopToolOwners } from './api/list_desktop_tool_owners';
import { Guardrails } from './components/guardrails';
import { OperatorChecklist } from './components/operator_checklist';
import { OperatorStack } from './components/operator_stack';
import { SafetyNotes } from './components/safety_notes';
import { SessionControls } from './components/session_controls';
import { SupervisionConsole } from './components/supervision_console';
import { allowlist_entries, SESSION_TONES, session_view, timeout_at } from './logic/presentation';
import { useNowAtDeadline } from './state/use_now_at_deadline';

export function ComputerControl() {
  const supervision = useComputerSupervision();
  const settings = useAllSettings();
  const owners = useDesktopToolOwners();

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
            <Caption>Computer Supervision</Caption>
            <h1 className="mt-2 text-3xl font-black tracking-tight text-slate-900">Supervise a whole-computer session safely.</h1>
            <p className="mt-2 max-w-3xl text-sm text-slate-500">
              This control surface lets Kelvarin operate at the computer level with explicit guardrails. Start in observation or
              approval mode, cap actions, restrict allowed apps, and keep the full run trace attached.
            </p>
          </div>
          <div className="flex items-center gap-3">
            {/* The state as the gate treats it: a spent session is not a trusted one. */}
            <StatusBadge status={view.status} tones={SESSION_TONES} label={view.label} />
            <Button icon="refresh" onClick={refresh}>
              Refresh
            </Button>
          </div>
        </header>

        {supervision.isError && (
          <Card role="alert" className="flex items-start gap-3 p-4 text-sm text-red-700" data-supervision-error>
            <Icon name="error_outline" className="text-red-500" />
            <p className="min-w-0 flex-1">
              The session could not be read: {supervision.error.message}. Desktop actions stay refused until it can be.
            </p>
          </Card>
        )}

        <div className="grid gap-6 xl:grid-cols-[1fr_300px]">
          <SupervisionConsole view={view} approval={approval} entries={entries} />
          <OperatorChecklist mode={mode} entries={entries} approval={approval} />
        </div>

        <div className="grid gap-6 xl:grid-cols-[1fr_340px]">
          <div className="flex flex-col gap-6">
            <Guardrails stored={stored} mode={mode} allowlist={allowlist} loaded={settings.isSuccess} />
            <SessionControls supervision={s} view={view} mode={mode} />
          </div>
          <div className="flex flex-col gap-6">
            <OperatorStack owners={owners.data} loading={owners.isPending} />
            <SafetyNotes />
          </div>
        </div>
      </div>
    </section>
  );
}
