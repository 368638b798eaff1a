// The planner's identity card: name, description, domain, model and version edited in the
// view's draft, with three signal tiles about the draft.
import { DEFAULT_VERSION, type Planner } from '@/state/records';
import { Icon } from '@/components/icon';
import { HERO_INPUT, HeroCard, HeroField, HeroPill } from '@/components/workshop/hero_card';
import { IconInput } from '@/components/workshop/icon_input';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';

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
      description={draft.description ?? ''}
      onDescription={(description) => onChange({ description })}
      descriptionPlaceholder="Define the high-level orchestration strategy for this domain..."
      domain={
        <>
          <HeroPill>v{draft.version ?? DEFAULT_VERSION}</HeroPill>
          <HeroPill>{draft.domain}</HeroPill>
        </>
      }
      saveState={saveState}
      statusMessage={statusMessage}
    >
      <div className="grid grid-cols-1 gap-8 md:grid-cols-3">
        <HeroField label="Execution Domain">
          <IconInput
            icon="public"
            className={HERO_INPUT}
            placeholder="e.g. general, web, code"
            value={draft.domain}
            onChange={(e) => onChange({ domain: e.target.value })}
          />
        </HeroField>
        <HeroField label="Primary Intelligence">
          <WorkshopModelSelect
            value={draft.model ?? ''}
            onChange={(model) => onChange({ model })}
            className="rounded-xl bg-slate-50 py-3 font-semibold"
            label="Primary Intelligence"
          />
        </HeroField>
        <HeroField label="Version identifier">
          <IconInput
            icon="history"
            className={HERO_INPUT}
            placeholder={DEFAULT_VERSION}
            value={draft.version ?? DEFAULT_VERSION}
            onChange={(e) => onChange({ version: e.target.value })}
          />
        </HeroField>
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <SignalTile label="Strategy Tokens" value={String(tokens)} caption="Instruction density" icon="notes" />
        <SignalTile label="Logic Blocks" value={String(branches)} caption="Code-driven branching" icon="schema" />
        <SignalTile
          label="Planning Mode"
          value={branches >= 1 ? 'Hybrid' : 'Prompt'}
          caption="Strategy execution style"
          icon="auto_mode"
        />
      </div>
    </HeroCard>
  );
}

function SignalTile({ label, value, caption, icon }: { label: string; value: string; caption: string; icon: string }) {
  return (
    <div className="space-y-2 rounded-2xl border border-slate-200 bg-slate-50 p-4">
      <div className="flex items-center justify-between">
        <span className="text-[10px] font-bold uppercase tracking-widest text-slate-400">{label}</span>
        <Icon name={icon} size={15} colour="var(--color-brand-blue)" />
      </div>
      <p className="text-lg font-black text-slate-900">{value}</p>
      <p className="text-xs leading-relaxed text-slate-400">{caption}</p>
    </div>
  );
}
