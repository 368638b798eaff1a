// The save state of an edited record: "synced", "draft", "saving" or "error".
import { pill_class } from './badge';
import { colour_for, type ColourTable } from './colour_table';

export type SaveState = 'synced' | 'draft' | 'saving' | 'error';

/** What the badge shows: "draft" while the edit differs from the stored record and nothing is
 *  under way; a save in flight or a failed one shows as such. */
export function displayed_save_state(saveState: SaveState, dirty: boolean): SaveState {
  return dirty && saveState === 'synced' ? 'draft' : saveState;
}

export const SAVE_STATE_LABELS: ColourTable = {
  cases: { draft: 'Draft', saving: 'Saving', error: 'Error' },
  otherwise: 'Synced',
};

export const SAVE_STATE_COLOURS: ColourTable = {
  cases: {
    draft: 'bg-amber-50 text-amber-700 border-amber-100',
    saving: 'bg-blue-50 text-blue-700 border-blue-100',
    error: 'bg-red-50 text-red-700 border-red-100',
  },
  otherwise: 'bg-emerald-50 text-emerald-700 border-emerald-100',
};

export const SAVE_STATE_DOTS: ColourTable = {
  cases: {
    draft: 'bg-amber-500 shadow-amber-200',
    saving: 'bg-blue-500 shadow-blue-200 animate-pulse',
    error: 'bg-red-500 shadow-red-200',
  },
  otherwise: 'bg-emerald-500 shadow-emerald-200',
};

export function SaveStateBadge({
  state,
  labels = SAVE_STATE_LABELS,
  colours = SAVE_STATE_COLOURS,
  dot = false,
}: {
  state: string;
  labels?: ColourTable;
  colours?: ColourTable;
  dot?: boolean;
}) {
  return (
    <span data-save-state={state} className={pill_class(colour_for(colours, state))}>
      {dot && <span className={'h-1.5 w-1.5 rounded-full shadow-sm ' + colour_for(SAVE_STATE_DOTS, state)} />}
      {colour_for(labels, state)}
    </span>
  );
}
