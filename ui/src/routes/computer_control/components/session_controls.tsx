// The session's state, its read-outs, the held action and the six transitions.
import { useRef } from 'react';
import { Button, type ButtonVariant } from '@/components/button';
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { Icon } from '@/components/icon';
import { MetricTile } from '@/components/metric_tile';
import type { ComputerSupervision } from '@/state/records';
import { pending_status, words, type SessionView } from '../logic/presentation';
import { useSessionTransitions, type SessionTransition } from '../state/use_session_transitions';
import { ConflictNote } from './conflict_note';
import { PendingAction } from './pending_action';
import { Refusal } from './refusal';

interface SessionButton {
  label: string;
  transition: SessionTransition;
  icon: string;
  variant: ButtonVariant;
  /** Pause and Emergency Stop are drawn outlined in their warning colours; the kit has no such look. */
  outline?: { classes: string; iconColour: string };
}

const SESSION_BUTTONS: readonly SessionButton[] = [
  { label: 'Observe', transition: 'observe', icon: 'visibility', variant: 'dark' },
  { label: 'Start Approval Session', transition: 'approval', icon: 'fact_check', variant: 'primary' },
  { label: 'Start Trusted Session', transition: 'trusted', icon: 'verified_user', variant: 'success' },
  {
    label: 'Pause',
    transition: 'pause',
    icon: 'pause_circle',
    variant: 'bare',
    outline: { classes: 'border-amber-300 bg-amber-50 text-amber-800 hover:bg-amber-100', iconColour: '#92400e' },
  },
  // The icon font has no "emergency_home" glyph; "report" (a stop octagon) is the nearest.
  {
    label: 'Emergency Stop',
    transition: 'stop',
    icon: 'report',
    variant: 'bare',
    outline: { classes: 'border-red-300 bg-red-50 text-red-700 hover:bg-red-100', iconColour: '#dc2626' },
  },
  { label: 'End Session', transition: 'end', icon: 'stop_circle', variant: 'secondary' },
];

function SessionButtonView({ button, onClick }: { button: SessionButton; onClick: () => void }) {
  const { outline } = button;
  // Pause and Emergency Stop act on the press itself: the agent's input stops from the moment the
  // operator presses, not from the release that ends the click. The click after a press is spent.
  const pressed = useRef(false);
  if (!outline) {
    return (
      <Button variant={button.variant} icon={button.icon} onClick={onClick}>
        {button.label}
      </Button>
    );
  }
  return (
    <Button
      variant="bare"
      className={
        'inline-flex items-center gap-2 rounded-lg border px-4 py-2 text-sm font-bold transition-colors ' + outline.classes
      }
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        pressed.current = true;
        onClick();
      }}
      onClick={() => {
        if (pressed.current) pressed.current = false;
        else onClick();
      }}
    >
      <Icon name={button.icon} size={16} colour={outline.iconColour} /> {button.label}
    </Button>
  );
}

export function SessionControls({
  supervision: s,
  view,
  mode,
}: {
  supervision: ComputerSupervision | undefined;
  view: SessionView;
  mode: string;
}) {
  const { run, refusal } = useSessionTransitions();
  return (
    <Card large className="p-6" data-session-controls>
      <h2 className="text-lg font-black text-slate-900">Session Controls</h2>
      <p className="mt-1 text-sm text-slate-500">
        These controls manage the operator state. The actual desktop actions should still remain approval-aware and fully traced.
      </p>
      <Card look="sunken" className="mt-5 p-4">
        <Caption>Current Session</Caption>
        <p className="mt-1 text-2xl font-black text-slate-900" data-session-label>
          {view.label}
        </p>
        <p className="mt-1 text-sm text-slate-600">{view.headline}</p>
        {view.conflict && <ConflictNote conflict={view.conflict} />}
      </Card>
      <div className="mt-4 grid gap-3 md:grid-cols-3">
        <MetricTile label="Actions Used" value={s ? String(s.action_count) : '0'} tone="white" />
        <MetricTile
          label="Pending Approval"
          value={pending_status(s?.approval_state ?? 'idle', s?.pending_tool ?? '')}
          tone="white"
        />
        <MetricTile label="Mode" value={words(mode)} tone="white" />
      </div>
      <div className="mt-4">
        <PendingAction supervision={s} />
      </div>
      <div className="mt-5 flex flex-wrap gap-2">
        {SESSION_BUTTONS.map((b) => (
          <SessionButtonView key={b.transition} button={b} onClick={() => run(b.transition)} />
        ))}
      </div>
      <div className="mt-2">
        <Refusal of={refusal?.transition ?? ''} text={refusal?.message ?? null} />
      </div>
    </Card>
  );
}
