// The runtime health report as one tile per check: the checked thing, its state as a pill, the
// value found and what it means.
import { Badge } from '@/components/badge';
import { Card } from '@/components/card';
import { MetricTile } from '@/components/metric_tile';
import { Spinner } from '@/components/spinner';
import type { RuntimeHealth } from '@/state/records';
import { CHECKING_TEXT, health_cards, health_tone, type HealthCardProps } from '../readiness';
import { SectionHead } from './section_head';

export function HealthSection({
  health,
  failure,
  running,
}: {
  health: RuntimeHealth | undefined;
  failure: string | null;
  running: boolean;
}) {
  const cards = health ? health_cards(health) : [];
  return (
    <section data-health>
      <SectionHead
        icon="monitor_heart"
        tone="bg-emerald-50 text-emerald-600"
        title="Runtime Health"
        line="Verify that Ollama, your selected model, and local dependencies are ready."
      >
        <p className="text-xs text-slate-500" data-last-check>
          {health ? `Last check: ${health.checked_at} UTC` : 'No check has finished yet'}
          {running && health ? ' · checking again...' : ''}
        </p>
      </SectionHead>
      {failure && (
        <Card role="alert" as="p" look="danger" className="mt-4 p-4 text-sm text-red-700" data-health-error>
          The runtime health check failed: {failure}
        </Card>
      )}
      {health ? (
        <>
          <div className="mt-5 grid gap-4 md:grid-cols-2">
            {cards.slice(0, 5).map((card) => (
              <HealthTile key={card.title} {...card} />
            ))}
          </div>
          <div className="mt-4 grid gap-4 lg:grid-cols-2">
            {cards.slice(5).map((card) => (
              <HealthTile key={card.title} {...card} />
            ))}
          </div>
        </>
      ) : (
        !failure && (
          <Card className="mt-5 flex items-center gap-3 p-6 text-sm text-slate-500">
            <Spinner className="text-blue-600" /> {CHECKING_TEXT}
          </Card>
        )
      )}
    </section>
  );
}

function HealthTile({ title, status, ok, detail, value, icon }: HealthCardProps) {
  return (
    <MetricTile
      label={title}
      tone="white"
      icon={icon}
      badge={<Badge label={status} tone={health_tone(ok, status)} data="status" />}
      value={value}
      mono
      caption={detail}
    />
  );
}
