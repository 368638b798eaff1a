// The model assignment and the enabled tools: a chip per linked tool with its remove button, and
// the "Add Tool" menu of the tools not linked yet.
import { Badge } from '@/components/badge';
import { Button, IconButton } from '@/components/button';
import { ModelSelect } from '@/components/model_select';
import { UNREACHABLE_TEXT, useModelList } from '@/components/workshop/use_model_list';
import type { Id } from '@/state/api_client';
import type { AgentInfo } from '@/state/records';
import { Field, FieldLabel } from '@/components/text_field';
import { linkable_tools } from '../agent_logic';
import { useTools } from '../api/list_tools';

export interface AgentCapabilitiesProps {
  agent: AgentInfo;
  model: string;
  onModel: (model: string) => void;
  onLink: (toolId: Id) => void;
  onUnlink: (toolName: string) => void;
}

export function AgentCapabilities({ agent, model, onModel, onLink, onUnlink }: AgentCapabilitiesProps) {
  const models = useModelList();
  const tools = useTools();
  return (
    <div className="grid gap-4 md:grid-cols-2">
      <div>
        <Field label="Model Assignment" tight>
          <ModelSelect aria-label="Model Assignment" width="w-full" models={models.models} value={model} onChange={onModel} />
        </Field>
        <p className="mt-1 text-[11px] text-slate-400">Local model running via Ollama</p>
        {models.unreachable && <p className="text-[11px] text-amber-600">{UNREACHABLE_TEXT}</p>}
      </div>
      <div className="space-y-2">
        <FieldLabel>Enabled Tools</FieldLabel>
        <div className="flex flex-wrap items-center gap-2">
          {agent.tools.map((name) => (
            <Badge
              key={name}
              data-tool-chip={name}
              tone="blue"
              look="text"
              small
              label={
                <>
                  <span className="h-1.5 w-1.5 rounded-full bg-blue-500" />
                  <bdi>{name}</bdi>
                  <IconButton
                    icon="close"
                    size={12}
                    label={`Remove ${name}`}
                    className="rounded-full p-0.5!"
                    onClick={() => onUnlink(name)}
                  />
                </>
              }
            />
          ))}
          <div className="group relative">
            <Button size="sm" icon="add">
              Add Tool
            </Button>
            <div
              role="menu"
              className="absolute left-0 top-full z-20 hidden min-w-[12rem] rounded-lg border border-slate-200 bg-white py-1 shadow-lg group-focus-within:block group-hover:block"
            >
              {linkable_tools(tools.data ?? [], agent).map((t) => (
                <Button
                  key={t.id}
                  variant="bare"
                  role="menuitem"
                  className="block w-full px-3 py-1.5 text-left text-xs hover:bg-slate-50"
                  onClick={() => onLink(t.id)}
                >
                  <bdi>{t.name}</bdi>
                </Button>
              ))}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
