// The workboard's fixed texts and moves: work item metadata as the cards read it, the artifact
// surface presets and the work item made from one, the workbench and composer prompt buttons,
// the selection toggle and the workspace session list. Pure functions, shared by the views.
import type { ColourTable } from '@/components/colour_table';
import { humanize_label } from '@/components/labels';
import { read_json } from '@/components/json_text';
import { is_blank } from '@/components/text';
import type { Id } from '@/state/api_client';
import type { Artifact } from '@/state/records';

/** An open session of the workspace deck: "work-item:<id>" or "artifact:<id>". */
export type WorkspaceSessionKey = `work-item:${string}` | `artifact:${string}`;

// ---- work items ------------------------------------------------------------------------------

/** The statuses the board offers, in button order. */
export const BOARD_STATUSES = ['queued', 'in_progress', 'done', 'blocked'] as const;

export interface WorkItemRuntimeMetadata {
  latest_run_id?: number;
  latest_run_status?: string;
  latest_artifact_ids?: number[];
  latest_response_excerpt?: string;
  last_executed_at?: string;
}

/** The stored metadata as the cards read it; none when absent or not of that shape. Run ids are
 *  64-bit: they are read from the text, so no digit is lost to a JavaScript number. */
export function parse_runtime_metadata(json: string | null): (WorkItemRuntimeMetadata & { run_id_text?: string }) | null {
  if (json === null) return null;
  const parsed = read_json(json);
  if (!parsed.ok) return null;
  const value = parsed.value;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const out: WorkItemRuntimeMetadata & { run_id_text?: string } = {};
  if ('latest_run_id' in v) {
    if (typeof v.latest_run_id !== 'number' || !Number.isInteger(v.latest_run_id)) return null;
    out.latest_run_id = v.latest_run_id;
    out.run_id_text = /"latest_run_id"\s*:\s*(-?\d+)/.exec(json)?.[1] ?? String(v.latest_run_id);
  }
  for (const key of ['latest_run_status', 'latest_response_excerpt', 'last_executed_at'] as const) {
    if (!(key in v) || v[key] === null) continue;
    if (typeof v[key] !== 'string') return null;
    out[key] = v[key] as string;
  }
  if ('latest_artifact_ids' in v && v.latest_artifact_ids !== null) {
    const ids = v.latest_artifact_ids;
    if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'number' && Number.isInteger(id))) return null;
    out.latest_artifact_ids = ids as number[];
  }
  return out;
}

/** The small texts under "Latest Run": the run number, the artifact count, the run time. */
export function latest_run_facts(meta: ReturnType<typeof parse_runtime_metadata>): string[] {
  if (!meta || meta.latest_run_id === undefined) return [];
  const facts = [`Run #${meta.run_id_text ?? meta.latest_run_id}`];
  const count = meta.latest_artifact_ids?.length ?? 0;
  if (count !== 0) facts.push(`${count} artifact(s)`);
  if (!is_blank(meta.last_executed_at)) facts.push(meta.last_executed_at!);
  return facts;
}

/** The tone of a work item's status pill, by exact compare: done is emerald, under way blue,
 *  anything else amber. */
export const WORK_ITEM_STATUS_TONES: ColourTable = {
  cases: { done: 'emerald', completed: 'emerald', in_progress: 'blue', running: 'blue' },
  otherwise: 'amber',
};

// ---- artifacts -------------------------------------------------------------------------------

/** An artifact kind's pill: its caption and its tone (a PILL_TONES name). */
const KIND_BADGES: Record<string, { caption: string; tone: string }> = {
  image: { caption: 'Image', tone: 'blue' },
  file: { caption: 'File', tone: 'emerald' },
  link: { caption: 'Link', tone: 'violet' },
  record: { caption: 'Record', tone: 'amber' },
};
const NOTE_BADGE = { caption: 'Note', tone: 'slate' };

export function artifact_kind_badge(kind: string): { caption: string; tone: string } {
  return Object.hasOwn(KIND_BADGES, kind) ? KIND_BADGES[kind] : NOTE_BADGE;
}

/** Removes the artifact of that id when selected, else appends a copy at the end. */
export function toggle_selected_artifact(selected: readonly Artifact[], artifact: Artifact): Artifact[] {
  const at = selected.findIndex((a) => a.id === artifact.id);
  if (at >= 0) return selected.filter((_, i) => i !== at);
  return [...selected, { ...artifact }];
}

export function remove_selected_artifact(selected: readonly Artifact[], id: Id): Artifact[] {
  return selected.filter((a) => a.id !== id);
}

/** Which preview a card shows under its header: the path, the text, or nothing. */
export function artifact_body(artifact: Pick<Artifact, 'file_path' | 'content'>): 'path' | 'content' | null {
  if (!is_blank(artifact.file_path)) return 'path';
  if (!is_blank(artifact.content)) return 'content';
  return null;
}

/** The domain caption of the composer's artifact card. */
export function workspace_card_domain(domain: string | null): string {
  return (is_blank(domain) ? 'general' : domain!).replaceAll('_', ' ');
}

// ---- surface modes ---------------------------------------------------------------------------

export interface SurfacePreset {
  title: string;
  description: string;
  prompt: string;
  action_label: string;
  icon: string;
}

export const SURFACE_MODE_BUTTONS = [
  { label: 'Summary', icon: 'summarize', mode: 'summary' },
  { label: 'Review', icon: 'fact_check', mode: 'review' },
  { label: 'Compare', icon: 'compare', mode: 'compare' },
  { label: 'Handoff', icon: 'forward_to_inbox', mode: 'handoff' },
] as const;

const SUMMARY_PRESET: SurfacePreset = {
  title: 'Summary Surface',
  description: 'Condense the artifact into the shortest useful understanding before you branch into deeper work.',
  prompt: 'Summarize the selected artifact and tell me what matters most.',
  action_label: 'Create Summary',
  icon: 'summarize',
};

const REVIEW_PROMPTS: Record<string, string> = {
  file: 'Review the selected file and identify the most important details, risks, or follow-up questions.',
  image: 'Review the selected screenshot carefully and call out important details, issues, or anomalies.',
};

export function artifact_surface_preset(mode: string, kind: string): SurfacePreset {
  if (mode === 'compare')
    return {
      title: 'Compare Surface',
      description: 'Turn the selected artifacts into a comparison task instead of relying on a generic follow-up in chat.',
      prompt: 'Compare the selected artifacts and explain the important differences, shared patterns, and best next step.',
      action_label: 'Compare Artifacts',
      icon: 'compare',
    };
  if (mode === 'handoff')
    return {
      title: 'Handoff Surface',
      description: 'Package this artifact into a reusable handoff for the next agent, workflow, or human reviewer.',
      prompt: 'Turn the selected artifact into a clean handoff with context, key details, and the recommended next action.',
      action_label: 'Create Handoff',
      icon: 'forward_to_inbox',
    };
  if (mode === 'review')
    return {
      title: 'Review Surface',
      description:
        'Use this when you want a grounded read on what matters, what looks wrong, or what deserves attention in the artifact.',
      prompt: Object.hasOwn(REVIEW_PROMPTS, kind)
        ? REVIEW_PROMPTS[kind]
        : 'Review the selected artifact and tell me what stands out, what matters, and what needs attention.',
      action_label: 'Start Review',
      icon: 'fact_check',
    };
  return SUMMARY_PRESET;
}

/** The arguments of the work item a mode makes from the shown artifact and the selection. */
export function work_item_from_artifact(
  mode: string,
  shown: Pick<Artifact, 'kind' | 'label' | 'domain' | 'conversation_id'>,
  selected: readonly Pick<Artifact, 'id'>[],
) {
  const preset = artifact_surface_preset(mode, shown.kind);
  return {
    conversation_id: shown.conversation_id,
    title: `${humanize_label(mode)}: ${shown.label}`,
    brief: preset.description,
    surface_kind: mode,
    assigned_domain: shown.domain,
    prompt: preset.prompt,
    source_artifact_ids: selected.map((a) => a.id),
  };
}

/** The workbench's first mode: compare when another artifact is already selected. */
export function initial_surface_mode(shown_id: Id, selected: readonly Pick<Artifact, 'id'>[]): string {
  return selected.some((a) => a.id !== shown_id) ? 'compare' : 'summary';
}

// ---- prompt buttons --------------------------------------------------------------------------

export interface PromptButton {
  label: string;
  icon: string;
  prompt: string;
}

const SUMMARIZE_PROMPT = 'Summarize the selected artifact and tell me what matters most.';
const READ_FILE_PROMPT = 'Read the selected file and summarize its contents.';
const SCREENSHOT_PROMPT = 'Analyze the selected screenshot and describe what is visible, important, or unusual.';
const COMPARE_PROMPT = 'Compare the selected artifacts and explain the important differences.';

/** The workbench's quick prompts for the shown artifact. */
export function workbench_prompt_buttons(kind: string, others_selected: boolean): PromptButton[] {
  const buttons: PromptButton[] = [{ label: 'Summarize', icon: 'summarize', prompt: SUMMARIZE_PROMPT }];
  if (kind === 'image') buttons.push({ label: 'Analyze Screenshot', icon: 'image_search', prompt: SCREENSHOT_PROMPT });
  if (kind === 'file') buttons.push({ label: 'Read File', icon: 'description', prompt: READ_FILE_PROMPT });
  if (others_selected) buttons.push({ label: 'Compare Selected', icon: 'compare', prompt: COMPARE_PROMPT });
  return buttons;
}

/** The composer's "Suggested Next Moves" for the selection. */
export function suggested_moves(selected: readonly Pick<Artifact, 'kind'>[]): PromptButton[] {
  if (selected.length === 0) return [];
  if (selected.length >= 2)
    return [
      { label: 'Compare Selected', icon: 'compare', prompt: COMPARE_PROMPT },
      {
        label: 'Synthesize Report',
        icon: 'auto_awesome',
        prompt: 'Synthesize the selected artifacts into one clear report with the key takeaways.',
      },
      {
        label: 'Plan Next Step',
        icon: 'account_tree',
        prompt: 'Use the selected artifacts as context and propose the best next step.',
      },
    ];
  const moves: PromptButton[] = [{ label: 'Summarize It', icon: 'summarize', prompt: SUMMARIZE_PROMPT }];
  const kind = selected[0].kind;
  if (kind === 'file') moves.push({ label: 'Read File', icon: 'description', prompt: READ_FILE_PROMPT });
  if (kind === 'image') moves.push({ label: 'Analyze Screenshot', icon: 'image_search', prompt: SCREENSHOT_PROMPT });
  if (kind === 'record')
    moves.push({
      label: 'Extract Facts',
      icon: 'fact_check',
      prompt: 'Extract the key facts from the selected artifact in a concise list.',
    });
  moves.push({
    label: 'Turn Into Task',
    icon: 'alt_route',
    prompt: 'Use the selected artifact as context and help me decide the best next action.',
  });
  return moves;
}

// ---- workspace sessions ----------------------------------------------------------------------

export const work_item_key = (id: Id): WorkspaceSessionKey => `work-item:${id}`;
export const artifact_key = (id: Id): WorkspaceSessionKey => `artifact:${id}`;

export function session_of(key: WorkspaceSessionKey): { kind: 'work-item' | 'artifact'; id: Id } {
  return key.startsWith('work-item:') ? { kind: 'work-item', id: key.slice(10) } : { kind: 'artifact', id: key.slice(9) };
}

/** Appends the session unless it is open already. */
export function push_workspace_session(
  sessions: readonly WorkspaceSessionKey[],
  key: WorkspaceSessionKey,
): WorkspaceSessionKey[] {
  return sessions.includes(key) ? [...sessions] : [...sessions, key];
}

/** Closing a tab: the list without it, and the active key after it (the first other tab when
 *  the closed one was active). */
export function close_workspace_session(
  sessions: readonly WorkspaceSessionKey[],
  active: WorkspaceSessionKey | null,
  closed: WorkspaceSessionKey,
): { sessions: WorkspaceSessionKey[]; active: WorkspaceSessionKey | null } {
  const next = sessions.find((k) => k !== closed) ?? null;
  return { sessions: sessions.filter((k) => k !== closed), active: active === closed ? next : active };
}

/** The active key kept on an open tab: none without tabs, else the first tab when unset or gone. */
export function sync_active_session(
  sessions: readonly WorkspaceSessionKey[],
  active: WorkspaceSessionKey | null,
): WorkspaceSessionKey | null {
  if (sessions.length === 0) return null;
  if (active === null || !sessions.includes(active)) return sessions[0];
  return active;
}

/** A tab's label: the item's title or label, else "Work Item N" / "Artifact N". */
export function session_label(
  key: WorkspaceSessionKey,
  work_items: readonly { id: Id; title: string }[],
  artifacts: readonly { id: Id; label: string }[],
): string {
  const { kind, id } = session_of(key);
  if (kind === 'work-item') return work_items.find((w) => w.id === id)?.title ?? `Work Item ${id}`;
  return artifacts.find((a) => a.id === id)?.label ?? `Artifact ${id}`;
}
