// The supervisor's identity card: name, description, model, report style, verification agent,
// routing priority, the two switches and the fast-path keywords, edited in the view's draft.
import type { AgentInfo, Supervisor } from '@/state/records';
import { Icon } from '@/components/icon';
import { Switch } from '@/components/switch';
import { HERO_INPUT, HeroCard, HeroField, HeroPill } from '@/components/workshop/hero_card';
import { IconInput } from '@/components/workshop/icon_input';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';
import { REPORT_STYLES, verification_choice } from '../supervisor_form';

export type HeroDraft = Supervisor & { routing_priority_text: string };

export interface SupervisorHeroCardProps {
  draft: HeroDraft;
  onChange: (patch: Partial<HeroDraft>) => void;
  priorityOk: boolean;
  agents: readonly AgentInfo[];
  saveState: string;
  statusMessage: string;
  linkedCount: number;
  toolCount: number;
}

export function SupervisorHeroCard({
  draft,
  onChange,
  priorityOk,
  agents,
  saveState,
  statusMessage,
  linkedCount,
  toolCount,
}: SupervisorHeroCardProps) {
  return (
    <HeroCard
      icon="account_tree"
      caption="Supervisor Identity"
      name={draft.name}
      onName={(name) => onChange({ name })}
      description={draft.description ?? ''}
      onDescription={(description) => onChange({ description })}
      descriptionPlaceholder="Add a description..."
      domain={<HeroPill>Domain: {draft.domain}</HeroPill>}
      saveState={saveState}
      statusMessage={statusMessage}
      pills={
        <>
          <HeroPill>Agents: {linkedCount}</HeroPill>
          <HeroPill>Tools: {toolCount}</HeroPill>
        </>
      }
    >
      <div className="grid grid-cols-1 gap-8 md:grid-cols-3">
        <HeroField label="Model Assignment">
          <WorkshopModelSelect
            value={draft.model ?? ''}
            onChange={(model) => onChange({ model })}
            className="rounded-xl bg-slate-50 py-3 font-semibold"
            label="Model Assignment"
          />
        </HeroField>
        <HeroField label="Report Style">
          <select
            className={HERO_INPUT}
            value={draft.report_style ?? 'detailed'}
            onChange={(e) => onChange({ report_style: e.target.value })}
          >
            {REPORT_STYLES.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </HeroField>
        <HeroField label="Grounding & Priority">
          <div className="flex gap-2">
            <select
              aria-label="Verification agent"
              className={`${HERO_INPUT} min-w-0 flex-1`}
              value={draft.verification_agent_id ?? '0'}
              onChange={(e) => onChange({ verification_agent_id: verification_choice(e.target.value) })}
            >
              <option value="0">None (Auto)</option>
              {agents.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
            <input
              aria-label="Routing Priority"
              aria-invalid={!priorityOk}
              inputMode="numeric"
              className={`${HERO_INPUT.replace('w-full', 'w-24 shrink-0')} ${priorityOk ? '' : 'border-red-300 bg-red-50'}`}
              value={draft.routing_priority_text}
              onChange={(e) => onChange({ routing_priority_text: e.target.value })}
            />
          </div>
        </HeroField>
      </div>
      <div className="grid grid-cols-1 gap-8 md:grid-cols-2">
        <HeroField label="Orchestration Switches">
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            <SwitchRow
              icon="bolt"
              title="Direct Pipeline"
              subtitle="Bypass synthesis"
              checked={draft.bypass_synthesizer}
              onChange={(v) => onChange({ bypass_synthesizer: v })}
            />
            <SwitchRow
              icon="visibility_off"
              title="Show Evidence"
              subtitle="Toggle data visualization"
              checked={!draft.hide_evidence}
              onChange={(v) => onChange({ hide_evidence: !v })}
            />
          </div>
        </HeroField>
        <HeroField label="Fast-Path Recognition">
          <IconInput
            icon="auto_awesome"
            className={HERO_INPUT}
            placeholder="Comma-separated keywords (e.g. video, edit, create)"
            value={draft.fast_path_keywords ?? ''}
            onChange={(e) => onChange({ fast_path_keywords: e.target.value })}
          />
        </HeroField>
      </div>
    </HeroCard>
  );
}

function SwitchRow({
  icon,
  title,
  subtitle,
  checked,
  onChange,
}: {
  icon: string;
  title: string;
  subtitle: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-3 rounded-xl border border-slate-200 bg-slate-50 p-3 shadow-sm">
      <div className="flex min-w-0 items-center gap-3">
        <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-white text-brand-blue">
          <Icon name={icon} size={16} />
        </div>
        <div className="min-w-0">
          <p className="text-[11px] font-black tracking-tight text-slate-900">{title}</p>
          <p className="text-[10px] text-slate-400">{subtitle}</p>
        </div>
      </div>
      <Switch checked={checked} onChange={onChange} label={title} />
    </div>
  );
}
