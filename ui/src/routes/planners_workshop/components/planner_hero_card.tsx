// The planner's identity card: name, description, domain, model and version edited in the
// view's draft, with three signal tiles about the draft.
import { DEFAULT_VERSION, type Planner } from '@/state/records';
import { Badge } from '@/components/badge';
import { MetricTile } from '@/components/metric_tile';
import { Field } from '@/components/text_field';
import { FormTexts, type FormTextSpec } from '@/components/workshop/form_fields';
import { HeroCard } from '@/components/workshop/hero_card';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';

const DOMAIN: ReadonlyArray<FormTextSpec<Planner>> = [
  { field: 'domain', label: 'Execution Domain', icon: 'public', placeholder: 'e.g. general, web, code' },
];
const VERSION: ReadonlyArray<FormTextSpec<Planner>> = [
  { field: 'version', label: 'Version identifier', icon: 'history', placeholder: DEFAULT_VERSION, otherwise: DEFAULT_VERSION },
];

export interface PlannerHeroCardProps {
  draft: Planner;
  onChange: (patch: Partial<Planner>) => void;
  saveState: string;
  statusMessage: string;
  tokens: number;
  branches: number;
}

export function PlannerHeroCard({ draft, onChange, saveState, statusMessage, tokens, branches }: PlannerHeroCardProps) {
  return (
    <HeroCard
      icon="architecture"
      caption="Planner Identity"
      name={draft.name}
      onName={(name) => onChange({ name })}
      kind="planner"
      description={draft.description ?? ''}
      onDescription={(description) => onChange({ description })}
      descriptionPlaceholder="Define the high-level orchestration strategy for this domain..."
      domain={
        <>
          <Badge label={`v${draft.version ?? DEFAULT_VERSION}`} />
          <Badge label={draft.domain} />
        </>
      }
      saveState={saveState}
      statusMessage={statusMessage}
    >
      <div className="grid grid-cols-1 gap-8 md:grid-cols-3">
        <FormTexts specs={DOMAIN} form={draft} onForm={onChange} />
        <Field label="Primary Intelligence">
          <WorkshopModelSelect value={draft.model ?? ''} onChange={(model) => onChange({ model })} label="Primary Intelligence" />
        </Field>
        <FormTexts specs={VERSION} form={draft} onForm={onChange} />
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <MetricTile label="Strategy Tokens" value={String(tokens)} caption="Instruction density" icon="notes" />
        <MetricTile label="Logic Blocks" value={String(branches)} caption="Code-driven branching" icon="schema" />
        <MetricTile
          label="Planning Mode"
          value={branches >= 1 ? 'Hybrid' : 'Prompt'}
          caption="Strategy execution style"
          icon="auto_mode"
        />
      </div>
    </HeroCard>
  );
}
