// The composer's card for the artifacts selected as context: one card per artifact with a remove
// button, "Clear Selection", and the suggested next moves that fill the composer.
import { Card } from '@/components/card';
import { Icon } from '@/components/icon';
import { is_blank } from '@/components/text';
import type { Artifact } from '@/state/records';
import { remove_selected_artifact, suggested_moves, workspace_card_domain } from '../logic/workboard';
import { ArtifactImage } from './recent_artifacts_panel';
import { Button, IconButton } from '@/components/button';
import { Caption } from '@/components/caption';
import { Badge } from '@/components/badge';

function ArtifactWorkspaceCard({ artifact, on_remove }: { artifact: Artifact; on_remove: () => void }) {
  return (
    <div data-selected-artifact={artifact.id} className="workspace-artifact-card space-y-2 rounded-xl bg-white p-3 shadow-sm">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0 space-y-1">
          <div className="flex items-center gap-2">
            <Badge label={artifact.kind} tone="green" small />
            <Caption as="span" look="label">
              {workspace_card_domain(artifact.domain)}
            </Caption>
          </div>
          <div className="break-words text-sm font-bold text-slate-900">{artifact.label}</div>
          {!is_blank(artifact.step_text) && <p className="text-xs text-slate-500">{artifact.step_text}</p>}
        </div>
        <IconButton
          icon="close"
          size={16}
          look="boxed"
          label="Remove from selection"
          onClick={on_remove}
          className="remove-selected"
        />
      </div>
      {artifact.kind === 'image' ? (
        <ArtifactImage artifact={artifact} className="max-h-48 max-w-[22rem] object-contain" />
      ) : !is_blank(artifact.file_path) ? (
        <p className="break-all font-mono text-[11px] text-slate-500">{artifact.file_path}</p>
      ) : !is_blank(artifact.content) ? (
        <p className="line-clamp-4 whitespace-pre-wrap text-xs text-slate-600">{artifact.content}</p>
      ) : (
        <p className="text-xs text-slate-400">This artifact is selected as context for the next task.</p>
      )}
    </div>
  );
}

export function ArtifactWorkspaceSurface({
  selected,
  on_change,
  on_prefill,
}: {
  selected: Artifact[];
  on_change: (next: Artifact[]) => void;
  on_prefill: (text: string) => void;
}) {
  const moves = suggested_moves(selected);
  return (
    <Card look="fresh" className="artifact-workspace mb-3 overflow-hidden">
      <div className="flex items-start justify-between gap-3 border-b border-emerald-100 px-4 py-3">
        <div>
          <Caption as="div" tone="emerald">
            Artifact Workspace
          </Caption>
          <div className="text-sm font-bold text-slate-900">Selected artifacts will guide the next task.</div>
          <div className="text-xs text-slate-500">
            Use these as explicit working context instead of relying on chat memory alone.
          </div>
        </div>
        <Button variant="chip" tone="emerald" selected onClick={() => on_change([])} className="clear-selection">
          <Icon name="layers_clear" size={14} />
          Clear Selection
        </Button>
      </div>
      <div className="space-y-3 px-4 py-3">
        <div className="grid gap-2">
          {selected.map((artifact) => (
            <ArtifactWorkspaceCard
              key={artifact.id}
              artifact={artifact}
              on_remove={() => on_change(remove_selected_artifact(selected, artifact.id))}
            />
          ))}
        </div>
        {moves.length > 0 && (
          <div className="space-y-2">
            <Caption>Suggested Next Moves</Caption>
            <div className="flex flex-wrap gap-1.5">
              {moves.map((move) => (
                <Button variant="chip" key={move.label} onClick={() => on_prefill(move.prompt)} className="suggested-move">
                  <Icon name={move.icon} size={14} />
                  {move.label}
                </Button>
              ))}
            </div>
          </div>
        )}
      </div>
    </Card>
  );
}
