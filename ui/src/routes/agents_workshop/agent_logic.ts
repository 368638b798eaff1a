// What the agents workshop works out from an agent and its editor's fields.
import { read_json } from '@/components/json_text';
import type { AgentFields } from '@/state/operations';
import type { AgentInfo, Tool } from '@/state/records';

export interface AgentEdits {
  name: string;
  description: string;
  domain: string;
  model: string;
  instructions: string;
}

const EDIT_FIELDS = ['name', 'description', 'domain', 'model', 'instructions'] as const;

export function edits_of(agent: Pick<AgentInfo, (typeof EDIT_FIELDS)[number]>): AgentEdits {
  return {
    name: agent.name,
    description: agent.description,
    domain: agent.domain,
    model: agent.model,
    instructions: agent.instructions,
  };
}

/** Only the fields whose text differs from the stored agent: a save writes nothing else. */
export function changed_fields(agent: AgentInfo, edits: AgentEdits): AgentFields {
  const out: AgentFields = {};
  for (const field of EDIT_FIELDS) if (edits[field] !== agent[field]) out[field] = edits[field];
  return out;
}

export function has_unsaved(agent: AgentInfo | undefined, edits: AgentEdits): boolean {
  return agent !== undefined && Object.keys(changed_fields(agent, edits)).length > 0;
}

/** The card's glyph by the stored domain (exact words). */
export function agent_icon(domain: string): string {
  if (domain === 'web') return 'language';
  if (domain === 'stealth') return 'visibility_off';
  return 'smart_toy';
}

export function preflight_badge(running: boolean, unsaved: boolean): { label: string; tone: string } {
  if (running) return { label: 'Running', tone: 'blue' };
  if (unsaved) return { label: 'Draft', tone: 'amber' };
  return { label: 'Ready', tone: 'emerald' };
}

/** Tools the agent is not linked to, in list order. */
export function linkable_tools(tools: readonly Tool[], agent: AgentInfo): Tool[] {
  return tools.filter((tool) => !agent.tools.includes(tool.name));
}

/** The id of the first tool with that exact name. */
export function tool_id_by_name(tools: readonly Tool[], name: string): string | undefined {
  return tools.find((tool) => tool.name === name)?.id;
}

/** The editor fields of a stored agent snapshot; undefined when the text is not one. */
export function snapshot_edits(content: string): AgentEdits | undefined {
  const parsed = read_json(content);
  if (!parsed.ok || typeof parsed.value !== 'object' || parsed.value === null) return undefined;
  const record = parsed.value as Record<string, unknown>;
  const text = (key: string) => (typeof record[key] === 'string' ? (record[key] as string) : '');
  return {
    name: text('name'),
    description: text('description'),
    domain: text('domain'),
    model: text('model'),
    instructions: text('instructions'),
  };
}
