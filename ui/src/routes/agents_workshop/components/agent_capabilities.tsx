// The model assignment and the enabled tools: a chip per linked tool with its remove button, and
// the "Add Tool" menu of the tools not linked yet. The menu opens on hover or from its button;
// the arrow keys move through it, Escape closes it, and the focus comes back to the button once
// a tool is chosen (the chosen item leaves the menu with it).
import { useRef, useState, type KeyboardEvent } from 'react';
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

function AddToolMenu({ tools, onLink }: { tools: ReadonlyArray<{ id: Id; name: string }>; onLink: (toolId: Id) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState(false);
  const shown = open || hovered;
  const button = () => box.current?.querySelector<HTMLButtonElement>('button[aria-haspopup]');
  const items = () => [...(box.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
  const close = () => {
    setOpen(false);
    button()?.focus();
  };
  const move = (event: KeyboardEvent) => {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    if (event.key === 'Escape') close();
    else if (event.key === 'ArrowDown') list[(at + 1) % list.length]?.focus();
    else if (event.key === 'ArrowUp') list[(at - 1 + list.length) % list.length]?.focus();
    else return;
    event.preventDefault();
  };
  return (
    <div
      ref={box}
      className="relative"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onKeyDown={move}
      onBlur={(event) => {
        if (!box.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <Button
        size="sm"
        icon="add"
        aria-haspopup="menu"
        aria-expanded={shown}
        onClick={(event) => {
          setOpen(!open);
          // From the keyboard, the menu takes the focus at its first tool.
          if (!open && event.detail === 0) requestAnimationFrame(() => items()[0]?.focus());
        }}
      >
        Add Tool
      </Button>
      <div
        role="menu"
        aria-label="Tools to add"
        className={`absolute left-0 top-full z-20 min-w-[12rem] rounded-lg border border-slate-200 bg-white py-1 shadow-lg ${shown ? 'block' : 'hidden'}`}
      >
        {tools.map((t) => (
          <Button
            key={t.id}
            variant="bare"
            role="menuitem"
            tabIndex={-1}
            className="block w-full px-3 py-1.5 text-left text-xs hover:bg-slate-50 focus:bg-blue-50 focus:outline-none"
            onClick={() => {
              close();
              onLink(t.id);
            }}
          >
            <bdi>{t.name}</bdi>
          </Button>
        ))}
      </div>
    </div>
  );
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
          <AddToolMenu tools={linkable_tools(tools.data ?? [], agent)} onLink={onLink} />
        </div>
      </div>
    </div>
  );
}
