// The supervisor's identity card: name, description, model, report style, verification agent,
// routing priority, the two switches and the fast-path keywords, edited in the view's draft.
import type { AgentInfo, Supervisor } from '@/state/records';
import { Badge } from '@/components/badge';
import { Field, SelectField, TextField } from '@/components/text_field';
import { HeroCard } from '@/components/workshop/hero_card';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';
import { FormSelect, FormText } from '@/components/workshop/form_fields';
import { REPORT_STYLES, verification_choice, verification_options } from '../supervisor_form';
import { SwitchTile } from './switch_tile';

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
      kind="supervisor"
      description={draft.description ?? ''}
      onDescription={(description) => onChange({ description })}
      descriptionPlaceholder="Add a description..."
      domain={<Badge label={`Domain: ${draft.domain}`} />}
      saveState={saveState}
      statusMessage={statusMessage}
      pills={
        <>
          <Badge label={`Agents: ${linkedCount}`} />
          <Badge label={`Tools: ${toolCount}`} />
        </>
      }
    >
      <div className="grid grid-cols-1 gap-8 md:grid-cols-3">
        <Field label="Model Assignment">
          <WorkshopModelSelect value={draft.model ?? ''} onChange={(model) => onChange({ model })} label="Model Assignment" />
        </Field>
        <FormSelect
          label="Report Style"
          options={REPORT_STYLES}
          value={draft.report_style ?? 'detailed'}
          onValue={(report_style) => onChange({ report_style })}
        />
        <Field label="Grounding & Priority">
          <div className="flex gap-2">
            <SelectField
              look="sunken"
              size="lg"
              width="min-w-0 flex-1"
              aria-label="Verification agent"
              value={draft.verification_agent_id ?? '0'}
              onChange={(e) => onChange({ verification_agent_id: verification_choice(e.target.value) })}
              options={verification_options(agents, 'None (Auto)')}
            />
            <TextField
              look="sunken"
              size="lg"
              width="w-24 shrink-0"
              aria-label="Routing Priority"
              invalid={!priorityOk}
              inputMode="numeric"
              value={draft.routing_priority_text}
              onChange={(e) => onChange({ routing_priority_text: e.target.value })}
            />
          </div>
        </Field>
      </div>
      <div className="grid grid-cols-1 gap-8 md:grid-cols-2">
        <Field label="Orchestration Switches">
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            <SwitchTile
              compact
              icon="bolt"
              title="Direct Pipeline"
              caption="Bypass synthesis"
              checked={draft.bypass_synthesizer}
              onChange={(v) => onChange({ bypass_synthesizer: v })}
            />
            <SwitchTile
              compact
              icon="visibility_off"
              title="Show Evidence"
              caption="Toggle data visualization"
              checked={!draft.hide_evidence}
              onChange={(v) => onChange({ hide_evidence: !v })}
            />
          </div>
        </Field>
        <FormText
          label="Fast-Path Recognition"
          icon="auto_awesome"
          placeholder="Comma-separated keywords (e.g. video, edit, create)"
          value={draft.fast_path_keywords ?? ''}
          onValue={(fast_path_keywords) => onChange({ fast_path_keywords })}
        />
      </div>
    </HeroCard>
  );
}
