// The top of the page: whether the runtime is ready (headline, score, the models in use and the
// next step) beside the first-run checklist.
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { ChecklistItem } from '@/components/checklist_item';
import { MetricTile } from '@/components/metric_tile';
import type { RuntimeHealth } from '@/state/records';
import { checklist, headline_and_next_step, readiness_score } from '../readiness';

export function ReadinessPanel({
  health,
  chatModel,
  titleModel,
}: {
  health: RuntimeHealth | undefined;
  chatModel: string;
  titleModel: string;
}) {
  const { headline, next_step } = headline_and_next_step(health);
  return (
    <section className="grid gap-6 lg:grid-cols-[1fr_300px]">
      <Card large className="p-6">
        <div className="flex items-start justify-between gap-4">
          <div>
            <Caption>Runtime Command Center</Caption>
            <h2 className="mt-2 text-xl font-black text-slate-900">See if Kelvarin is actually ready before you run anything.</h2>
            <p className="mt-2 text-sm text-slate-600" data-headline>
              {headline}
            </p>
          </div>
          <Card look="sunken" className="px-4 py-3 text-right">
            <Caption>Checks Passing</Caption>
            <p className="text-3xl font-black text-slate-900" data-score>
              {readiness_score(health)}/5
            </p>
          </Card>
        </div>
        <div className="mt-5 grid gap-3 sm:grid-cols-3" data-summary>
          <MetricTile
            label="Runtime Model"
            value={chatModel}
            caption="Primary model for chat, planners, and supervisors"
            icon="smart_toy"
          />
          <MetricTile
            label="Utility Model"
            value={titleModel}
            caption="Used for lighter naming and summary tasks"
            icon="auto_awesome"
          />
          <MetricTile label="Next Step" value={next_step} caption="Most important fix before relying on the system" icon="flag" />
        </div>
      </Card>
      <Card large className="p-6">
        <Caption>First-Run Checklist</Caption>
        <h2 className="mt-2 text-lg font-black text-slate-900">Before you trust a run</h2>
        <div className="mt-4 flex flex-col gap-3">
          {health ? (
            checklist(health).map((item) => <ChecklistItem key={item.title} {...item} />)
          ) : (
            <p className="text-sm text-slate-400">Waiting for runtime checks to finish...</p>
          )}
        </div>
      </Card>
    </section>
  );
}
