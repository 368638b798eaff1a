// The card grid of a workshop: placeholders while the first list loads, the cards that pass the
// filter, an empty state when none does, and, when the list cannot be loaded, the failure with a
// retry (an unreadable table is not an empty one). WorkshopBody scrolls either the grid or the
// picked record's details.
import type { ReactNode } from 'react';
import { Icon } from '../icon';
import { Button } from '../button';

export interface WorkshopGridProps<T> {
  records: readonly T[] | undefined;
  /** The load failure's message, when the list could not be loaded. */
  loadError: string | null;
  onRetry: () => void;
  keyOf: (record: T) => string;
  renderCard: (record: T) => ReactNode;
  emptyTitle: string;
  emptyText: string;
  /** What could not be loaded, e.g. "Supervisors could not be loaded." */
  errorTitle: string;
}

// Four cards to a row only from 1536 px: at 1280 (the window on a laptop) four left names,
// domains and models ellipsised ("Desktop Supervis…").
const GRID = 'grid grid-cols-1 gap-8 pb-12 md:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-4 animate-fade-in';

export function WorkshopGrid<T>({
  records,
  loadError,
  onRetry,
  keyOf,
  renderCard,
  emptyTitle,
  emptyText,
  errorTitle,
}: WorkshopGridProps<T>) {
  if (loadError !== null) {
    return (
      <div className={GRID}>
        <div
          role="alert"
          className="col-span-full flex flex-col items-center gap-3 rounded-[2rem] border-2 border-dashed border-red-200 bg-red-50/60 py-16 text-center"
        >
          <Icon name="error_outline" size={32} className="text-red-500" />
          <h3 className="text-lg font-black text-slate-900">{errorTitle}</h3>
          <p className="max-w-lg break-words text-sm text-red-700">{loadError}</p>
          <Button
            variant="bare"
            onClick={onRetry}
            className="rounded-xl bg-slate-900 px-5 py-2 text-xs font-bold uppercase tracking-widest text-white hover:bg-slate-800"
          >
            Retry
          </Button>
        </div>
      </div>
    );
  }
  if (records === undefined) {
    return (
      <div className={GRID} aria-busy="true">
        {[0, 1, 2, 3].map((n) => (
          <div
            key={n}
            data-skeleton=""
            className="h-[340px] animate-pulse rounded-[2.5rem] border border-slate-100 bg-white shadow-sm"
          />
        ))}
      </div>
    );
  }
  if (records.length === 0) {
    return (
      <div className={GRID}>
        <div className="col-span-full flex flex-col items-center gap-3 rounded-[2.5rem] border-2 border-dashed border-slate-200 bg-white/50 py-20 text-center">
          <div className="flex h-16 w-16 items-center justify-center rounded-2xl bg-slate-100 text-slate-400">
            <Icon name="search_off" size={32} />
          </div>
          <h3 className="text-lg font-black text-slate-900">{emptyTitle}</h3>
          <p className="text-sm text-slate-500">{emptyText}</p>
        </div>
      </div>
    );
  }
  return (
    <div className={GRID}>
      {records.map((r) => (
        <div key={keyOf(r)}>{renderCard(r)}</div>
      ))}
    </div>
  );
}

/** The page's scrolling body: the picked record's details when there is one, else the grid. */
export function WorkshopBody<T>({ details, grid }: { details: ReactNode; grid: WorkshopGridProps<T> }) {
  return (
    <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto">
      {details ?? (
        <div className="px-8">
          <WorkshopGrid {...grid} />
        </div>
      )}
    </div>
  );
}
