// The workspace sessions: one tab per open work item or artifact, the active one's panel below.
import { useState } from 'react';
import { ReplyText } from '@/components/reply_text';
import { Icon } from '@/components/icon';
import { humanize_label } from '@/components/labels';
import { is_blank } from '@/components/text';
import type { Artifact, WorkItem } from '@/state/records';
import {
  artifact_surface_preset,
  initial_surface_mode,
  parse_runtime_metadata,
  session_label,
  session_of,
  SURFACE_MODE_BUTTONS,
  workbench_prompt_buttons,
  type WorkspaceSessionKey,
} from '../logic/workboard';
import { WorkItemStatusBadge } from './workboard_panel';
import { ArtifactFileButtons, ArtifactImage, ArtifactKindBadge, UseInPromptButton } from './recent_artifacts_panel';
import { Button } from '@/components/button';
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';
import { Badge } from '@/components/badge';

export interface DeckActions {
  selected_artifacts: Artifact[];
  on_select_tab: (key: WorkspaceSessionKey) => void;
  on_close_tab: (key: WorkspaceSessionKey) => void;
  on_use_work_item: (item: WorkItem) => void;
  on_prefill: (text: string) => void;
  on_copy: (text: string) => void;
  on_toggle_artifact: (artifact: Artifact) => void;
  on_open_file: (artifact: Artifact) => void;
  on_create_work_item: (mode: string, artifact: Artifact) => void;
}

function Unavailable({ text }: { text: string }) {
  return (
    <Card look="dashed" className="session-unavailable px-4 py-3 text-xs text-slate-500">
      {text}
    </Card>
  );
}

export function WorkItemWorkspacePanel({ item, actions }: { item: WorkItem; actions: DeckActions }) {
  const meta = parse_runtime_metadata(item.metadata_json);
  return (
    <Card look="shaded" className="work-item-session space-y-3 p-4">
      <div>
        <Caption>Work Item Session</Caption>
        <h3 dir="auto" className="mt-1 text-sm font-black text-slate-900">
          {item.title}
        </h3>
        {!is_blank(item.brief) && <p className="text-xs leading-relaxed text-slate-500">{item.brief}</p>}
      </div>
      <div className="flex flex-wrap gap-2">
        <WorkItemStatusBadge status={item.status} />
        <Badge label={humanize_label(item.surface_kind)} small />
        {!is_blank(item.assigned_domain) && <Badge label={humanize_label(item.assigned_domain!)} small />}
      </div>
      <Card look="flat" small className="px-3 py-2">
        <Caption>Prompt</Caption>
        <p className="whitespace-pre-wrap break-words text-sm text-slate-700">{item.prompt}</p>
      </Card>
      {meta && !is_blank(meta.latest_response_excerpt) && (
        <Card look="flat" small className="px-3 py-2">
          <div className="flex items-center justify-between">
            <Caption as="span">Latest Result</Caption>
            {!is_blank(meta.latest_run_status) && (
              <Caption as="span" look="label">
                {humanize_label(meta.latest_run_status!)}
              </Caption>
            )}
          </div>
          <div className="whitespace-pre-wrap break-words text-sm text-slate-700">
            <ReplyText text={meta.latest_response_excerpt!} />
          </div>
        </Card>
      )}
      <div className="flex flex-wrap gap-1.5">
        <Button variant="chip" tone="violet" selected onClick={() => actions.on_use_work_item(item)}>
          <Icon name="edit_note" size={14} />
          Use in Composer
        </Button>
        <Button variant="chip" onClick={() => actions.on_copy(item.prompt)}>
          <Icon name="content_copy" size={14} />
          Copy Prompt
        </Button>
      </div>
    </Card>
  );
}

export function ArtifactWorkbenchPanel({ artifact, actions }: { artifact: Artifact; actions: DeckActions }) {
  const selected = actions.selected_artifacts;
  // Decided once, when the panel is first shown.
  const [mode, setMode] = useState(() => initial_surface_mode(artifact.id, selected));
  const is_selected = selected.some((a) => a.id === artifact.id);
  const also_selected = selected.filter((a) => a.id !== artifact.id).map((a) => a.label);
  const others = also_selected.length > 0;
  const preset = artifact_surface_preset(mode, artifact.kind);
  return (
    <Card look="shaded" className="artifact-workbench space-y-4 p-4">
      <div>
        <Caption>Artifact Inspector</Caption>
        <h3 className="mt-1 text-sm font-bold text-slate-900">{artifact.label}</h3>
        <p className="text-xs text-slate-500">
          Inspect this artifact, reuse it in the next prompt, or turn it into a more targeted task.
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <ArtifactKindBadge kind={artifact.kind} />
        {!is_blank(artifact.domain) && <Badge label={humanize_label(artifact.domain!)} small />}
        <span className="text-[10px] text-slate-400">{artifact.created_at.slice(0, 16)}</span>
      </div>
      {artifact.kind === 'image' && <ArtifactImage key={artifact.id} artifact={artifact} />}
      {!is_blank(artifact.step_text) && <p className="text-xs text-slate-600">{artifact.step_text}</p>}
      <div className="space-y-3">
        <div className="flex flex-wrap gap-1.5">
          {SURFACE_MODE_BUTTONS.filter((b) => b.mode !== 'compare' || others).map((b) => (
            <Button variant="chip" selected={mode === b.mode} key={b.mode} data-mode={b.mode} onClick={() => setMode(b.mode)}>
              <Icon name={b.icon} size={14} />
              {b.label}
            </Button>
          ))}
        </div>
        <Card look="flat" small className="task-surface space-y-2 p-3 shadow-sm">
          <Caption>{preset.title}</Caption>
          <p className="text-xs text-slate-500">{preset.description}</p>
          {mode === 'compare' ? (
            also_selected.length === 0 ? (
              <div className="rounded-lg border border-dashed border-slate-300 px-3 py-2 text-xs text-slate-500">
                Select at least one more artifact to unlock a real compare surface.
              </div>
            ) : (
              <div>
                <Caption>Also Selected</Caption>
                <div className="mt-1 flex flex-wrap gap-1.5">
                  {also_selected.map((label, i) => (
                    <Badge key={i} label={label} small />
                  ))}
                </div>
              </div>
            )
          ) : !is_blank(artifact.file_path) ? (
            <div>
              <Caption>Working From</Caption>
              <p className="break-all font-mono text-[11px] text-slate-500">{artifact.file_path}</p>
            </div>
          ) : !is_blank(artifact.content) ? (
            <div>
              <Caption>Working Excerpt</Caption>
              <p className="line-clamp-4 whitespace-pre-wrap break-words text-xs text-slate-600">{artifact.content}</p>
            </div>
          ) : null}
          <div className="rounded-lg bg-slate-50 px-3 py-2">
            <Caption>Task Prompt</Caption>
            <p className="text-xs text-slate-700">{preset.prompt}</p>
          </div>
          <Button variant="chip" selected onClick={() => actions.on_prefill(preset.prompt)}>
            <Icon name={preset.icon} size={14} />
            {preset.action_label}
          </Button>
        </Card>
        <Button
          variant="chip"
          tone="emerald"
          selected
          onClick={() => actions.on_create_work_item(mode, artifact)}
          className="create-work-item"
        >
          <Icon name="add_task" size={14} />
          Create Work Item
        </Button>
      </div>
      <div className="space-y-2">
        <Caption>Utilities</Caption>
        <div className="flex flex-wrap gap-1.5">
          <UseInPromptButton
            selected={is_selected}
            selected_label="Selected for Prompt"
            on_toggle={() => actions.on_toggle_artifact(artifact)}
          />
          {workbench_prompt_buttons(artifact.kind, others).map((b) => (
            <Button variant="chip" key={b.label} onClick={() => actions.on_prefill(b.prompt)}>
              <Icon name={b.icon} size={14} />
              {b.label}
            </Button>
          ))}
          {!is_blank(artifact.file_path) ? (
            <ArtifactFileButtons artifact={artifact} on_open_file={actions.on_open_file} on_copy={actions.on_copy} />
          ) : !is_blank(artifact.content) ? (
            <Button variant="chip" onClick={() => actions.on_copy(artifact.content!)}>
              <Icon name="content_copy" size={14} />
              Copy Content
            </Button>
          ) : null}
        </div>
      </div>
    </Card>
  );
}

export function WorkspaceSessionDeck({
  sessions,
  active_key,
  work_items,
  artifacts,
  actions,
}: {
  sessions: WorkspaceSessionKey[];
  active_key: WorkspaceSessionKey | null;
  work_items: WorkItem[];
  artifacts: Artifact[];
  actions: DeckActions;
}) {
  const effective = active_key ?? sessions[0] ?? null;
  const active = sessions.find((k) => k === effective) ?? null;
  let panel = null;
  if (active !== null) {
    const { kind, id } = session_of(active);
    if (kind === 'work-item') {
      const item = work_items.find((w) => w.id === id);
      panel = item ? (
        <WorkItemWorkspacePanel item={item} actions={actions} />
      ) : (
        <Unavailable text="This work item is no longer available in the current conversation state." />
      );
    } else {
      const artifact = artifacts.find((a) => a.id === id);
      panel = artifact ? (
        <ArtifactWorkbenchPanel key={artifact.id} artifact={artifact} actions={actions} />
      ) : (
        <Unavailable text="This artifact is no longer available in the current conversation state." />
      );
    }
  }
  return (
    <section className="session-deck custom-scrollbar max-h-[20%] min-h-[4rem] shrink-[4] space-y-3 overflow-y-auto border-b border-slate-200 bg-white/90 px-6 py-4">
      <div className="mx-auto max-w-3xl space-y-3">
        <div className="flex items-start justify-between gap-3">
          <div>
            <Caption>Workspace Sessions</Caption>
            <p className="text-xs text-slate-500">Keep artifact and work-item contexts open as switchable task surfaces.</p>
          </div>
          <Caption className="session-count">{sessions.length} open</Caption>
        </div>
        <div className="flex flex-wrap gap-2">
          {sessions.map((key) => {
            const is_active = key === effective;
            return (
              <Badge
                key={key}
                data-session={key}
                data-active={is_active}
                name="session-tab"
                tone={is_active ? 'blue' : 'slate'}
                small
                label={
                  <>
                    <Button variant="bare" onClick={() => actions.on_select_tab(key)} className="uppercase">
                      {session_label(key, work_items, artifacts)}
                    </Button>
                    <Button
                      variant="bare"
                      aria-label="Close session"
                      onClick={() => actions.on_close_tab(key)}
                      className="session-close flex h-5 w-5 items-center justify-center rounded-full text-slate-400 hover:bg-slate-100"
                    >
                      <Icon name="close" size={14} />
                    </Button>
                  </>
                }
              />
            );
          })}
        </div>
        {panel}
      </div>
    </section>
  );
}
