// The recent artifacts: each run output as a card that can join the next prompt's context, open
// as a workspace session, open its file or copy its path or text. The kind badge and the image
// preview are shared with the workbench and the composer's artifact cards.
import { useEffect, useState } from 'react';
import { Icon } from '@/components/icon';
import { humanize_label } from '@/components/labels';
import { is_blank, stored_date } from '@/components/text';
import type { Id } from '@/state/api_client';
import { fetch_file_text, file_url } from '@/state/files';
import type { Artifact } from '@/state/records';
import { artifact_body, artifact_kind_badge } from '../logic/workboard';
import { Button } from '@/components/button';
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';
import { Badge } from '@/components/badge';
import { SvgChart } from '@/components/svg_chart';

export function ArtifactKindBadge({ kind }: { kind: string }) {
  const badge = artifact_kind_badge(kind);
  return <Badge label={badge.caption} tone={badge.tone} name="artifact-kind" />;
}

/** An SVG artifact (a chart, usually) drawn into the page, so that its texts are sized for the
 *  width it has there; an image would shrink them with it. */
function SvgArtifact({
  artifact,
  on_fail,
  className,
}: {
  artifact: Artifact;
  on_fail: (failed: boolean) => void;
  className: string;
}) {
  const [markup, setMarkup] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    fetch_file_text('artifact', artifact.id).then(
      (text) => live && setMarkup(text),
      () => live && on_fail(true),
    );
    return () => {
      live = false;
    };
  }, [artifact.id, on_fail]);
  if (markup === null) return null;
  return (
    <div
      className={`artifact-image artifact-chart overflow-hidden rounded-xl border border-slate-200 bg-white shadow-sm ${className}`}
    >
      <SvgChart markup={markup} />
    </div>
  );
}

/** An image artifact's file through the file route; a missing, unreadable or empty file (the
 *  route answers 404) shows the placeholder. */
export function ArtifactImage({ artifact, className = '' }: { artifact: Artifact; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (artifact.file_path !== null && !failed && artifact.content_type === 'image/svg+xml') {
    return <SvgArtifact artifact={artifact} on_fail={setFailed} className={className} />;
  }
  if (artifact.file_path === null || failed) {
    return (
      <Card look="dashed" small className="image-unavailable px-3 py-4 text-center text-xs text-slate-400">
        Image preview unavailable.
      </Card>
    );
  }
  return (
    <img
      src={file_url('artifact', artifact.id)}
      alt={artifact.label}
      onError={() => setFailed(true)}
      className={`artifact-image block h-auto max-w-full rounded-xl border border-slate-200 shadow-sm ${className}`}
    />
  );
}

export interface ArtifactActions {
  selected_ids: ReadonlySet<Id>;
  /** The artifact whose session was asked for last. */
  session_id: Id | null;
  on_toggle: (artifact: Artifact) => void;
  on_open_session: (artifact: Artifact) => void;
  on_open_file: (artifact: Artifact) => void;
  on_copy: (text: string) => void;
}

/** Puts the artifact into the next prompt's context or takes it out; `selected_label` is what it
 *  says while the artifact is in. */
export function UseInPromptButton({
  selected,
  selected_label,
  on_toggle,
}: {
  selected: boolean;
  selected_label: string;
  on_toggle: () => void;
}) {
  return (
    <Button variant="chip" selected={selected} onClick={on_toggle}>
      <Icon name={selected ? 'task_alt' : 'add_circle'} size={14} />
      {selected ? selected_label : 'Use in Next Prompt'}
    </Button>
  );
}

/** "Open" and "Copy Path" for an artifact that has a file. */
export function ArtifactFileButtons({
  artifact,
  on_open_file,
  on_copy,
}: {
  artifact: Artifact;
  on_open_file: (artifact: Artifact) => void;
  on_copy: (text: string) => void;
}) {
  return (
    <>
      <Button variant="chip" onClick={() => on_open_file(artifact)}>
        <Icon name="open_in_new" size={14} />
        Open
      </Button>
      <Button variant="chip" onClick={() => on_copy(artifact.file_path!)}>
        <Icon name="content_copy" size={14} />
        Copy Path
      </Button>
    </>
  );
}

export function ArtifactCard({ artifact, actions }: { artifact: Artifact; actions: ArtifactActions }) {
  const selected = actions.selected_ids.has(artifact.id);
  const session_open = actions.session_id === artifact.id;
  const body = artifact_body(artifact);
  return (
    <Card
      data-artifact={artifact.id}
      look={session_open ? 'info' : 'sunken'}
      className={`artifact-card space-y-3 px-4 py-3 transition-all ${session_open ? 'shadow-sm' : ''}`}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="truncate text-sm font-bold text-slate-900">{artifact.label}</div>
          <div className="text-[10px] text-slate-400">{stored_date.minutes(artifact.created_at)}</div>
        </div>
        <ArtifactKindBadge kind={artifact.kind} />
      </div>
      <div className="flex flex-wrap gap-1.5">
        <UseInPromptButton
          selected={selected}
          selected_label="Selected for Next Prompt"
          on_toggle={() => actions.on_toggle(artifact)}
        />
        <Button variant="chip" selected={session_open} onClick={() => actions.on_open_session(artifact)}>
          <Icon name="visibility" size={14} />
          {session_open ? 'Session Open' : 'Open Session'}
        </Button>
      </div>
      {!is_blank(artifact.domain) && (
        <Caption as="div" look="label">
          {humanize_label(artifact.domain!)}
        </Caption>
      )}
      {!is_blank(artifact.step_text) && <div className="line-clamp-2 text-xs text-slate-600">{artifact.step_text}</div>}
      {artifact.kind === 'image' && <ArtifactImage artifact={artifact} />}
      {body === 'path' && (
        <div className="space-y-2">
          <p className="break-all font-mono text-[11px] text-slate-500">{artifact.file_path}</p>
          <div className="flex flex-wrap gap-1.5">
            <ArtifactFileButtons artifact={artifact} on_open_file={actions.on_open_file} on_copy={actions.on_copy} />
          </div>
        </div>
      )}
      {body === 'content' && (
        <div className="space-y-2">
          <p className="line-clamp-3 whitespace-pre-wrap text-xs text-slate-600">{artifact.content}</p>
          <Button variant="chip" onClick={() => actions.on_copy(artifact.content!)}>
            <Icon name="content_copy" size={14} />
            Copy
          </Button>
        </div>
      )}
    </Card>
  );
}

export function RecentArtifactsPanel({ artifacts, actions }: { artifacts: Artifact[]; actions: ArtifactActions }) {
  return (
    <section className="recent-artifacts space-y-3 border-b border-l border-slate-200 bg-white px-4 py-4">
      <div>
        <Caption>Recent Artifacts</Caption>
        <h2 className="mt-1 text-sm font-bold text-slate-900">Outputs that agents can hand off, inspect, or reuse.</h2>
      </div>
      {artifacts.length === 0 ? (
        <Card look="dashed" className="px-4 py-3 text-xs text-slate-500">
          No artifacts recorded yet. Screenshot files, links, and machine-state outputs will show up here after a run produces
          them.
        </Card>
      ) : (
        <div className="custom-scrollbar max-h-72 space-y-2 overflow-y-auto">
          {artifacts.map((artifact) => (
            <ArtifactCard key={artifact.id} artifact={artifact} actions={actions} />
          ))}
        </div>
      )}
    </section>
  );
}
