// The version history of a record: its versions (newest first) as rows picked by id, and two
// panes that compare the current text with the picked version. A picked version is addressed by
// its id, since two snapshots within one second share a tag.
import { scroll_box } from './scroll_box';
import type { Id } from '@/state/api_client';
import type { VersionSummary } from '@/state/records';
import { Button } from './button';

export const NO_SNAPSHOT_TEXT = 'Select a snapshot to compare or rollback.';

/** "%Y-%m-%d %H:%M" of a stored UTC time, not converted. */
export function version_time(stored: string): string {
  return stored.replace('T', ' ').slice(0, 16);
}

export interface VersionHistoryProps {
  versions: readonly VersionSummary[];
  selectedId: Id | null;
  onSelect: (id: Id) => void;
  /** Shown at the right of the heading while a version is picked. */
  onRollback: () => void;
  currentLabel: string;
  current: string;
  /** The picked version's content; undefined while none is picked or it is not found. */
  snapshot: string | undefined;
}

export function VersionHistory({
  versions,
  selectedId,
  onSelect,
  onRollback,
  currentLabel,
  current,
  snapshot,
}: VersionHistoryProps) {
  return (
    <section className="rounded-xl border border-slate-200 p-4" aria-label="Version History">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-xs font-bold uppercase tracking-wider text-slate-500">Version History</h3>
        {selectedId !== null && (
          <Button
            variant="bare"
            onClick={onRollback}
            className="rounded-lg bg-slate-900 px-3 py-1 text-xs font-bold text-white hover:bg-slate-700"
          >
            Rollback to Snapshot
          </Button>
        )}
      </div>
      <div className="grid gap-3 xl:grid-cols-[240px_1fr]">
        <div className="custom-scrollbar max-h-48 space-y-2 overflow-y-auto" data-testid="version-list">
          {versions.map((version) => {
            const picked = version.id === selectedId;
            return (
              <Button
                variant="bare"
                key={version.id}
                data-version-id={version.id}
                aria-pressed={picked}
                onClick={() => onSelect(version.id)}
                className={`w-full rounded-lg border px-3 py-2 text-left ${picked ? 'border-brand-blue bg-blue-50' : 'border-slate-200 bg-slate-50 hover:border-slate-300'}`}
              >
                <div className="text-xs font-bold text-slate-800">{version.version_tag}</div>
                <div className="text-[11px] text-slate-500">{version_time(version.created_at)}</div>
                <div className="line-clamp-2 text-[11px] text-slate-400">{version.changelog ?? ''}</div>
              </Button>
            );
          })}
        </div>
        <div className="grid gap-3 md:grid-cols-2">
          <ComparePane label={currentLabel} text={current} />
          <ComparePane label="Selected Snapshot" text={snapshot ?? NO_SNAPSHOT_TEXT} />
        </div>
      </div>
    </section>
  );
}

function ComparePane({ label, text }: { label: string; text: string }) {
  return (
    <div>
      <div className="mb-1 text-[10px] font-bold uppercase tracking-wider text-slate-400">{label}</div>
      <pre
        {...scroll_box(label)}
        className="custom-scrollbar h-[200px] min-h-[180px] max-h-[240px] overflow-auto whitespace-pre-wrap break-words rounded-lg border border-slate-200 bg-slate-50 p-3 font-mono text-[11px] text-slate-700"
      >
        {text}
      </pre>
    </div>
  );
}
