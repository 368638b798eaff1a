// The posture at a glance: what the gate does now, the next step, and the session's read-outs.
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { MetricTile } from '@/components/metric_tile';
import { words, type SessionView } from '../logic/presentation';

export function SupervisionConsole({ view, approval, entries }: { view: SessionView; approval: string; entries: number }) {
  return (
    <Card large className="p-6" data-console>
      {/* The next step sits beside the heading only where both get room; below it otherwise. */}
      <div className="grid gap-4 2xl:grid-cols-[minmax(0,1fr)_minmax(140px,280px)] 2xl:items-start">
        <div className="min-w-0">
          <Caption>Desktop Supervision Console</Caption>
          <h2 className="mt-2 text-xl font-black text-slate-900">
            Control whole-computer sessions with a clear operating posture.
          </h2>
          <p className="mt-2 text-sm text-slate-600" data-headline>
            {view.headline}
          </p>
        </div>
        <Card look="sunken" className="p-3 2xl:text-right">
          <Caption>Next Step</Caption>
          <p className="mt-1 text-sm font-bold text-slate-800" data-next-step>
            {view.next_step}
          </p>
        </Card>
      </div>
      <div className="mt-5 grid gap-3 md:grid-cols-3">
        <MetricTile
          label="Session State"
          value={view.label}
          tone={view.tone}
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
    </Card>
  );
}
