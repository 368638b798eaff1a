// The create/edit dialog of a planner: Identity, Strategy and Workflow tabs over the page's form.
import { useState } from 'react';
import type { Planner } from '@/state/records';
import { DIALOG_CODE, DIALOG_INPUT, DialogField, WorkshopDialog } from '@/components/workshop/workshop_dialog';
import type { PlannerForm } from '../planner_form';

type ModalTab = 'identity' | 'strategy' | 'workflow';
const TABS = [
  { value: 'identity', label: 'Identity', icon: 'badge' },
  { value: 'strategy', label: 'Strategy', icon: 'description' },
  { value: 'workflow', label: 'Workflow', icon: 'code' },
] as const;

export interface PlannerModalProps {
  editing: Planner | null;
  form: PlannerForm;
  onForm: (patch: Partial<PlannerForm>) => void;
  onClose: () => void;
  onSave: () => void;
  saving: boolean;
  error: string | null;
}

export function PlannerModal({ editing, form, onForm, onClose, onSave, saving, error }: PlannerModalProps) {
  const [tab, setTab] = useState<ModalTab>('identity');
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
      error={error}
    >
      {tab === 'identity' && (
        <>
          <DialogField label="Planner Designation">
            <input
              className={DIALOG_INPUT}
              placeholder="e.g. Research Orchestrator"
              value={form.name}
              onChange={(e) => onForm({ name: e.target.value })}
            />
          </DialogField>
          <DialogField label="Strategy Description">
            <input
              className={DIALOG_INPUT}
              placeholder="Describe the high-level goal of this planner..."
              value={form.description}
              onChange={(e) => onForm({ description: e.target.value })}
            />
          </DialogField>
          <DialogField label="Domain Scope">
            <input
              className={`${DIALOG_INPUT} font-mono`}
              placeholder="e.g. general_research"
              value={form.domain}
              onChange={(e) => onForm({ domain: e.target.value })}
            />
          </DialogField>
        </>
      )}
      {tab === 'strategy' && (
        <DialogField label="Strategy">
          <textarea
            spellCheck={false}
            className={`${DIALOG_INPUT} min-h-[300px] resize-y text-xs leading-relaxed`}
            placeholder="Define the core planning logic and strategy guidelines..."
            value={form.instructions}
            onChange={(e) => onForm({ instructions: e.target.value })}
          />
        </DialogField>
      )}
      {tab === 'workflow' && (
        <DialogField label="Workflow">
          <div className="overflow-hidden rounded-xl border border-slate-800 bg-slate-900 shadow-lg">
            <textarea
              spellCheck={false}
              className={DIALOG_CODE}
              placeholder="// Custom workflow orchestration logic..."
              value={form.code}
              onChange={(e) => onForm({ code: e.target.value })}
            />
          </div>
        </DialogField>
      )}
    </WorkshopDialog>
  );
}
