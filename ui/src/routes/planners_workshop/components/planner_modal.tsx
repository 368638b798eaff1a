// The create/edit dialog of a planner: Identity, Strategy and Workflow tabs over the page's form.
import { useEffect, useState } from 'react';
import type { Planner } from '@/state/records';
import { Field, TextArea } from '@/components/text_field';
import { FormTexts, type FormTextSpec } from '@/components/workshop/form_fields';
import { DialogCode, WorkshopDialog } from '@/components/workshop/workshop_dialog';
import { name_refusal } from '@/components/workshop/workshop_text';
import type { WorkshopModalProps } from '@/components/workshop/use_workshop_dialog';
import type { PlannerForm } from '../planner_form';

type ModalTab = 'identity' | 'strategy' | 'workflow';
const TABS = [
  { value: 'identity', label: 'Identity', icon: 'badge' },
  { value: 'strategy', label: 'Strategy', icon: 'description' },
  { value: 'workflow', label: 'Workflow', icon: 'code' },
] as const;

const IDENTITY: ReadonlyArray<FormTextSpec<PlannerForm>> = [
  { field: 'name', label: 'Planner Designation', placeholder: 'e.g. Research Orchestrator' },
  { field: 'description', label: 'Strategy Description', placeholder: 'Describe the high-level goal of this planner...' },
  { field: 'domain', label: 'Domain Scope', className: 'font-mono', placeholder: 'e.g. general_research' },
];

export type PlannerModalProps = WorkshopModalProps<Planner, PlannerForm>;

export function PlannerModal({ editing, form, onForm, onClose, onSave, saving, error }: PlannerModalProps) {
  const [tab, setTab] = useState<ModalTab>('identity');
  // A blank name the program refused is said under the name field, which comes into view.
  const nameRefused = error === name_refusal('planner');
  useEffect(() => {
    if (nameRefused) setTab('identity');
  }, [nameRefused, error]);
  return (
    <WorkshopDialog
      title={editing ? 'Modify Planner Strategy' : 'Initialize Planner Node'}
      subtitle={
        editing
          ? 'Refine the strategic objectives and logic for this domain.'
          : 'Configure a new hierarchical planner for domain-specific orchestration.'
      }
      icon="architecture"
      tabs={TABS}
      activeTab={tab}
      onTab={setTab}
      onClose={onClose}
      onSave={onSave}
      saveLabel={editing ? 'Update Strategy' : 'Initialize Planner'}
      saveIcon="save"
      saving={saving}
      error={nameRefused ? null : error}
    >
      {tab === 'identity' && (
        <FormTexts specs={IDENTITY} form={form} onForm={onForm} problems={{ name: nameRefused ? error : null }} />
      )}
      {tab === 'strategy' && (
        <Field label="Strategy">
          <TextArea
            look="sunken"
            size="lg"
            spellCheck={false}
            className="min-h-[300px] resize-y text-xs leading-relaxed"
            placeholder="Define the core planning logic and strategy guidelines..."
            value={form.instructions}
            onChange={(e) => onForm({ instructions: e.target.value })}
          />
        </Field>
      )}
      {tab === 'workflow' && (
        <Field label="Workflow">
          <DialogCode
            placeholder="// Custom workflow orchestration logic..."
            value={form.code}
            onChange={(code) => onForm({ code })}
          />
        </Field>
      )}
    </WorkshopDialog>
  );
}
