// The deploy/edit dialog of a supervisor: Identity, Fleet, Strategy and Logic tabs over the
// page's form. The Logic text is stored as it is, never run.
import { useState } from 'react';
import type { Supervisor } from '@/state/records';
import { Badge } from '@/components/badge';
import { Icon } from '@/components/icon';
import { Field, SelectField, TextArea, TextField } from '@/components/text_field';
import { DialogCode, WorkshopDialog } from '@/components/workshop/workshop_dialog';
import { WorkshopModelSelect } from '@/components/workshop/workshop_model_select';
import { count_characters, parse_priority } from '@/components/workshop/workshop_text';
import { PRIORITY_HINT, REPORT_STYLES, verification_choice, type SupervisorForm } from '../supervisor_form';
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
      error={error}
      dots
    >
      {tab === 'identity' && (
        <>
          <Field label="Node Identifier">
            <TextField
              look="sunken"
              size="lg"
              className="font-bold"
              placeholder="e.g. Research Orchestrator"
              value={form.name}
              onChange={(e) => onForm({ name: e.target.value })}
            />
          </Field>
          <Field label="Operational Objective">
            <TextField
              look="sunken"
              size="lg"
              placeholder="e.g. Coordinates web-based data extraction"
              value={form.description}
              onChange={(e) => onForm({ description: e.target.value })}
            />
          </Field>
          <div className="grid grid-cols-2 gap-6">
            <Field label="Domain">
              <TextField
                look="sunken"
                size="lg"
                className="font-bold"
                placeholder="e.g. web"
                value={form.domain}
                onChange={(e) => onForm({ domain: e.target.value })}
              />
            </Field>
            <Field label="Model">
              <WorkshopModelSelect value={form.model} onChange={(model) => onForm({ model })} />
            </Field>
          </div>
          <Field label="Fast-Path Routing Keywords">
            <TextField
              look="sunken"
              size="lg"
              placeholder="e.g. music, play, volume, pause (comma separated)"
              value={form.fast_path_keywords}
              onChange={(e) => onForm({ fast_path_keywords: e.target.value })}
            />
          </Field>
          <div className="grid grid-cols-2 gap-6">
            <Field label="Grounding / Verification Agent">
              <SelectField
                look="sunken"
                size="lg"
                value={form.verification_agent_id ?? '0'}
                onChange={(e) => onForm({ verification_agent_id: verification_choice(e.target.value) })}
              >
                <option value="0">None (Auto-Grounding)</option>
                {(agents.data ?? []).map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.name}
                  </option>
                ))}
              </SelectField>
            </Field>
            <Field label="Routing Priority">
              <TextField
                look="sunken"
                size="lg"
                type="text"
                inputMode="numeric"
                invalid={!priorityOk}
                className="font-bold"
                value={form.routing_priority}
                onChange={(e) => onForm({ routing_priority: e.target.value })}
              />
            </Field>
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
            <Field label="Report Style">
              <SelectField
                look="sunken"
                size="lg"
                value={form.report_style}
                onChange={(e) => onForm({ report_style: e.target.value })}
              >
                {REPORT_STYLES.map((s) => (
                  <option key={s.value} value={s.value}>
                    {s.label}
                  </option>
                ))}
              </SelectField>
            </Field>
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
