// The identity section: save-state, domain and tool-count pills, the name and description, the
// domain, the stored version and the fixed "Online" pill.
import { Badge } from '@/components/badge';
import type { ColourTable } from '@/components/colour_table';
import { Icon } from '@/components/icon';
import { SaveStateBadge, type SaveState } from '@/components/save_state_badge';
import { Field, TextArea, TextField } from '@/components/text_field';
import { blank_name_problem } from '@/components/workshop/workshop_text';
import type { AgentInfo } from '@/state/records';
import type { AgentEdits } from '../agent_logic';

const CONFIGURATION_STATE_LABELS: ColourTable = {
  cases: { draft: 'Draft Configuration', saving: 'Saving', error: 'Error' },
  otherwise: 'Synced',
};

export interface AgentIdentityProps {
  agent: AgentInfo;
  edits: AgentEdits;
  onEdit: (patch: Partial<AgentEdits>) => void;
  saveState: SaveState;
}

export function AgentIdentity({ agent, edits, onEdit, saveState }: AgentIdentityProps) {
  return (
    <div className="flex items-start gap-4">
      <span className="flex h-12 w-12 items-center justify-center rounded-xl bg-blue-50 text-brand-blue">
        <Icon name="face" size={26} />
      </span>
      <div className="min-w-0 flex-1 space-y-2">
        <div className="flex gap-2">
          <SaveStateBadge state={saveState} labels={CONFIGURATION_STATE_LABELS} />
          <Badge label={edits.domain === '' ? 'unassigned' : edits.domain} tone="slate" />
          <Badge label={`${agent.tools.length} tools`} tone="blue" />
        </div>
        <Field label="Name" tight problem={blank_name_problem(edits.name, 'agent')}>
          <TextField
            look="bare"
            aria-label="Name"
            dir="auto"
            invalid={edits.name.trim() === ''}
            value={edits.name}
            onChange={(e) => onEdit({ name: e.target.value })}
            className="text-2xl font-bold text-slate-900"
          />
        </Field>
        <TextArea
          aria-label="Description"
          rows={2}
          value={edits.description}
          onChange={(e) => onEdit({ description: e.target.value })}
        />
      </div>
      <div className="w-40 space-y-2">
        <Field label="Domain" tight>
          <TextField aria-label="Domain" value={edits.domain} onChange={(e) => onEdit({ domain: e.target.value })} />
        </Field>
        <span
          data-testid="agent-version"
          className="inline-block rounded bg-slate-100 px-2 py-0.5 font-mono text-[10px] text-slate-600"
        >
          v{agent.version}
        </span>
        <Badge label="Online" tone="emerald" />
      </div>
    </div>
  );
}
