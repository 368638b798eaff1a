// The deploy/edit dialog of a supervisor: Identity, Fleet, Strategy and Logic tabs over the
// page's form. The Logic text is stored as it is, never run.
import { useState } from 'react';
import type { Supervisor } from '@/state/records';
import { useOpQuery } from '@/state/queries';
import { Icon } from '@/components/icon';
import { Switch } from '@/components/switch';
import { DIALOG_CODE, DIALOG_INPUT, DialogField, WorkshopDialog } from '@/components/workshop/workshop_dialog';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';
import { count_characters, parse_priority } from '@/components/workshop/workshop_text';
import { PRIORITY_HINT, REPORT_STYLES, verification_choice, type SupervisorForm } from '../supervisor_form';
import { AgentAssignments } from './agent_assignments';

type ModalTab = 'identity' | 'fleet' | 'strategy' | 'logic';
const TABS = [
  { value: 'identity', label: 'Identity', icon: 'badge' },
  { value: 'fleet', label: 'Fleet', icon: 'hub' },
  { value: 'strategy', label: 'Strategy', icon: 'description' },
  { value: 'logic', label: 'Logic', icon: 'code' },
] as const;

export interface SupervisorModalProps {
  editing: Supervisor | null;
  form: SupervisorForm;
  onForm: (patch: Partial<SupervisorForm>) => void;
  onClose: () => void;
  onSave: () => void;
  saving: boolean;
  error: string | null;
}

export function SupervisorModal({ editing, form, onForm, onClose, onSave, saving, error }: SupervisorModalProps) {
  const [tab, setTab] = useState<ModalTab>('identity');
  const agents = useOpQuery('list_agents');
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
      error={error}
      dots
    >
      {tab === 'identity' && (
        <>
          <DialogField label="Node Identifier">
            <input
              className={`${DIALOG_INPUT} font-bold`}
              placeholder="e.g. Research Orchestrator"
              value={form.name}
              onChange={(e) => onForm({ name: e.target.value })}
            />
          </DialogField>
          <DialogField label="Operational Objective">
            <input
              className={DIALOG_INPUT}
              placeholder="e.g. Coordinates web-based data extraction"
              value={form.description}
              onChange={(e) => onForm({ description: e.target.value })}
            />
          </DialogField>
          <div className="grid grid-cols-2 gap-6">
            <DialogField label="Domain">
              <input
                className={`${DIALOG_INPUT} font-bold`}
                placeholder="e.g. web"
                value={form.domain}
                onChange={(e) => onForm({ domain: e.target.value })}
              />
            </DialogField>
            <DialogField label="Model">
              <WorkshopModelSelect
                value={form.model}
                onChange={(model) => onForm({ model })}
                className="rounded-xl bg-slate-50 py-3"
              />
            </DialogField>
          </div>
          <DialogField label="Fast-Path Routing Keywords">
            <input
              className={DIALOG_INPUT}
              placeholder="e.g. music, play, volume, pause (comma separated)"
              value={form.fast_path_keywords}
              onChange={(e) => onForm({ fast_path_keywords: e.target.value })}
            />
          </DialogField>
          <div className="grid grid-cols-2 gap-6">
            <DialogField label="Grounding / Verification Agent">
              <select
                className={DIALOG_INPUT}
                value={form.verification_agent_id ?? '0'}
                onChange={(e) => onForm({ verification_agent_id: verification_choice(e.target.value) })}
              >
                <option value="0">None (Auto-Grounding)</option>
                {(agents.data ?? []).map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.name}
                  </option>
                ))}
              </select>
            </DialogField>
            <DialogField label="Routing Priority">
              <input
                type="text"
                inputMode="numeric"
                aria-invalid={!priorityOk}
                className={`${DIALOG_INPUT} font-bold ${priorityOk ? '' : 'border-red-300 bg-red-50'}`}
                value={form.routing_priority}
                onChange={(e) => onForm({ routing_priority: e.target.value })}
              />
            </DialogField>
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
            <DialogField label="Report Style">
              <select
                className={DIALOG_INPUT}
                value={form.report_style}
                onChange={(e) => onForm({ report_style: e.target.value })}
              >
                {REPORT_STYLES.map((s) => (
                  <option key={s.value} value={s.value}>
                    {s.label}
                  </option>
                ))}
              </select>
            </DialogField>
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
            <div className="flex h-14 w-14 items-center justify-center rounded-2xl border border-slate-100 bg-white text-slate-300 shadow-sm">
              <Icon name="hub" size={28} />
            </div>
            <h3 className="text-sm font-black text-slate-900">Deployment Required</h3>
            <p className="max-w-[240px] text-[10px] font-bold uppercase tracking-widest text-slate-400">
              Save node configuration to unlock fleet assignments.
            </p>
          </div>
        ))}
      {tab === 'strategy' && (
        <DialogField
          label="Strategy Preamble"
          aside={
            <span className="rounded bg-slate-100 px-2 py-0.5 text-[9px] font-black uppercase tracking-widest text-slate-300">
              {count_characters(form.instructions)} characters
            </span>
          }
        >
          <textarea
            spellCheck={false}
            className={`${DIALOG_INPUT} min-h-[280px] resize-none px-5 py-4 font-medium leading-relaxed text-slate-600`}
            placeholder="Define the core reasoning strategy and constraints for this supervisor..."
            value={form.instructions}
            onChange={(e) => onForm({ instructions: e.target.value })}
          />
        </DialogField>
      )}
      {tab === 'logic' && (
        <DialogField
          label="Execution Logic"
          aside={
            <span className="rounded bg-orange-500/10 px-2 py-0.5 text-[9px] font-black uppercase tracking-widest text-orange-500">
              Rust Runtime
            </span>
          }
        >
          <div className="overflow-hidden rounded-2xl border border-slate-800 bg-slate-900 shadow-xl">
            <textarea
              spellCheck={false}
              className={DIALOG_CODE}
              placeholder="// Custom orchestration logic optional..."
              value={form.code}
              onChange={(e) => onForm({ code: e.target.value })}
            />
          </div>
        </DialogField>
      )}
    </WorkshopDialog>
  );
}

const TILE_TONES = {
  orange: 'bg-orange-50 border-orange-100 text-orange-500',
  blue: 'bg-brand-blue/5 border-brand-blue/10 text-brand-blue',
} as const;

function SwitchTile({
  icon,
  tone,
  title,
  caption,
  checked,
  onChange,
}: {
  icon: string;
  tone: keyof typeof TILE_TONES;
  title: string;
  caption: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-3 rounded-2xl border border-slate-200 bg-slate-50 p-4 shadow-sm">
      <div className="flex min-w-0 items-center gap-3">
        <div className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-xl border ${TILE_TONES[tone]}`}>
          <Icon name={icon} size={16} />
        </div>
        <div className="min-w-0">
          <p className="text-xs font-black tracking-tight text-slate-900">{title}</p>
          <p className="text-[10px] font-bold text-slate-400">{caption}</p>
        </div>
      </div>
      <Switch checked={checked} onChange={onChange} label={title} />
    </div>
  );
}
