// The deploy/edit dialog of a supervisor: Identity, Fleet, Strategy and Logic tabs over the
// page's form. The Logic text is stored as it is, never run.
import { Caption } from '@/components/caption';
import { useEffect, useState } from 'react';
import type { Supervisor } from '@/state/records';
import { Badge } from '@/components/badge';
import { IconTile } from '@/components/icon_tile';
import { Field, TextArea } from '@/components/text_field';
import { FormSelect, FormText, FormTexts, type FormTextSpec } from '@/components/workshop/form_fields';
import { DialogCode, WorkshopDialog } from '@/components/workshop/workshop_dialog';
import { name_refusal } from '@/components/workshop/workshop_text';
import type { WorkshopModalProps } from '@/components/workshop/use_workshop_dialog';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';
import { count_characters, parse_priority } from '@/components/workshop/workshop_text';
import { PRIORITY_HINT, REPORT_STYLES, verification_choice, verification_options, type SupervisorForm } from '../supervisor_form';
import { useAgents } from '../api/list_agents';
import { AgentAssignments } from './agent_assignments';
import { SwitchTile } from './switch_tile';

type ModalTab = 'identity' | 'fleet' | 'strategy' | 'logic';
const TABS = [
  { value: 'identity', label: 'Identity', icon: 'badge' },
  { value: 'fleet', label: 'Fleet', icon: 'hub' },
  { value: 'strategy', label: 'Strategy', icon: 'description' },
  { value: 'logic', label: 'Logic', icon: 'code' },
] as const;

type Spec = FormTextSpec<SupervisorForm>;
const NAMING: readonly Spec[] = [
  { field: 'name', label: 'Node Identifier', className: 'font-bold', placeholder: 'e.g. Research Orchestrator' },
  { field: 'description', label: 'Operational Objective', placeholder: 'e.g. Coordinates web-based data extraction' },
];
const DOMAIN: readonly Spec[] = [{ field: 'domain', label: 'Domain', className: 'font-bold', placeholder: 'e.g. web' }];
const KEYWORDS: readonly Spec[] = [
  {
    field: 'fast_path_keywords',
    label: 'Fast-Path Routing Keywords',
    placeholder: 'e.g. music, play, volume, pause (comma separated)',
  },
];

export type SupervisorModalProps = WorkshopModalProps<Supervisor, SupervisorForm>;

export function SupervisorModal({ editing, form, onForm, onClose, onSave, saving, error }: SupervisorModalProps) {
  const [tab, setTab] = useState<ModalTab>('identity');
  // A blank name the program refused is said under the name field, which comes into view.
  const nameRefused = error === name_refusal('supervisor');
  useEffect(() => {
    if (nameRefused) setTab('identity');
  }, [nameRefused, error]);
  const agents = useAgents();
  const priorityOk = parse_priority(form.routing_priority) !== null;
  return (
    <WorkshopDialog
      title={editing ? 'Edit Supervisor' : 'Deploy Supervisor'}
      subtitle={editing ? 'Synchronizing node infrastructure' : 'Initializing new orchestration stack'}
      icon="hub"
      tabs={TABS}
      activeTab={tab}
      onTab={setTab}
      onClose={onClose}
      onSave={onSave}
      saveLabel={editing ? 'Sync Node' : 'Deploy Node'}
      saveIcon="verified"
      saving={saving}
      blocked={priorityOk ? null : PRIORITY_HINT}
      error={nameRefused ? null : error}
      dots
    >
      {tab === 'identity' && (
        <>
          <FormTexts specs={NAMING} form={form} onForm={onForm} problems={{ name: nameRefused ? error : null }} />
          <div className="grid grid-cols-2 gap-6">
            <FormTexts specs={DOMAIN} form={form} onForm={onForm} />
            <Field label="Model">
              <WorkshopModelSelect value={form.model} onChange={(model) => onForm({ model })} />
            </Field>
          </div>
          <FormTexts specs={KEYWORDS} form={form} onForm={onForm} />
          <div className="grid grid-cols-2 gap-6">
            <FormSelect
              label="Grounding / Verification Agent"
              options={verification_options(agents.data ?? [], 'None (Auto-Grounding)')}
              value={form.verification_agent_id ?? '0'}
              onValue={(id) => onForm({ verification_agent_id: verification_choice(id) })}
            />
            <FormText
              label="Routing Priority"
              type="text"
              inputMode="numeric"
              invalid={!priorityOk}
              className="font-bold"
              value={form.routing_priority}
              onValue={(routing_priority) => onForm({ routing_priority })}
            />
          </div>
          <div className="grid grid-cols-2 gap-6">
            <SwitchTile
              icon="visibility_off"
              tone="orange"
              title="Evidence Visualization"
              caption="Toggle research data (charts/search/assets) in chat."
              checked={form.hide_evidence}
              onChange={(v) => onForm({ hide_evidence: v })}
            />
            <FormSelect
              label="Report Style"
              options={REPORT_STYLES}
              value={form.report_style}
              onValue={(report_style) => onForm({ report_style })}
            />
          </div>
          <SwitchTile
            icon="speed"
            tone="blue"
            title="Direct Pipeline"
            caption="Return raw agent output instantly without LLM synthesis."
            checked={form.bypass_synthesizer}
            onChange={(v) => onForm({ bypass_synthesizer: v })}
          />
        </>
      )}
      {tab === 'fleet' &&
        (editing ? (
          <AgentAssignments supervisorId={editing.id} />
        ) : (
          <div className="flex flex-col items-center gap-3 rounded-[2rem] border-2 border-dashed border-slate-200 bg-slate-50 py-16 text-center">
            <IconTile icon="hub" tone="blank" size="lg" />
            <h3 className="text-sm font-black text-slate-900">Deployment Required</h3>
            <Caption look="label" className="max-w-[240px]">
              Save node configuration to unlock fleet assignments.
            </Caption>
          </div>
        ))}
      {tab === 'strategy' && (
        <Field label="Strategy Preamble" aside={<Badge label={`${count_characters(form.instructions)} characters`} small />}>
          <TextArea
            look="sunken"
            size="lg"
            spellCheck={false}
            className="min-h-[280px] resize-none font-medium leading-relaxed"
            placeholder="Define the core reasoning strategy and constraints for this supervisor..."
            value={form.instructions}
            onChange={(e) => onForm({ instructions: e.target.value })}
          />
        </Field>
      )}
      {tab === 'logic' && (
        <Field label="Execution Logic" aside={<Badge label="Rust Runtime" tone="orange" small />}>
          <DialogCode
            placeholder="// Custom orchestration logic optional..."
            value={form.code}
            onChange={(code) => onForm({ code })}
          />
        </Field>
      )}
    </WorkshopDialog>
  );
}
