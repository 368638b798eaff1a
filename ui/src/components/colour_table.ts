// Colour tables: a value picks its classes by exact, case-sensitive comparison; anything else
// (including names like "constructor" that every object inherits) takes the fallback.
export interface ColourTable {
  readonly cases: Readonly<Record<string, string>>;
  readonly otherwise: string;
}

export function colour_for(table: ColourTable, value: string | null | undefined): string {
  return value != null && Object.hasOwn(table.cases, value) ? table.cases[value] : table.otherwise;
}

/** Colour families of pills and chips, by tone name. */
export const PILL_TONES: ColourTable = {
  cases: {
    red: 'bg-red-50 text-red-700 border-red-200',
    green: 'bg-emerald-50 text-emerald-700 border-emerald-200',
    emerald: 'bg-emerald-50 text-emerald-700 border-emerald-200',
    violet: 'bg-violet-50 text-violet-700 border-violet-200',
    blue: 'bg-blue-50 text-blue-700 border-blue-200',
    amber: 'bg-amber-50 text-amber-700 border-amber-200',
    orange: 'bg-orange-50 text-orange-600 border-orange-200',
  },
  otherwise: 'bg-slate-100 text-slate-600 border-slate-200',
};

/** Colour families of metric tiles, by tone name. */
export const TILE_TONES: ColourTable = {
  cases: {
    blue: 'bg-blue-50 border-blue-100 text-blue-700',
    emerald: 'bg-emerald-50 border-emerald-100 text-emerald-700',
    green: 'bg-emerald-50 border-emerald-100 text-emerald-700',
    amber: 'bg-amber-50 border-amber-100 text-amber-700',
    red: 'bg-red-50 border-red-100 text-red-700',
    violet: 'bg-violet-50 border-violet-100 text-violet-700',
    white: 'bg-white border-slate-200 text-slate-700',
  },
  otherwise: 'bg-slate-50 border-slate-200 text-slate-700',
};

/** The tone of a run, step or trace status word. */
export const RUN_STATUS_TONES: ColourTable = {
  cases: {
    error: 'red',
    failed: 'red',
    success: 'green',
    completed: 'green',
    running: 'blue',
    in_progress: 'blue',
    // A run held for the user's approval, or whose desktop action the user stopped: not done.
    awaiting_approval: 'amber',
    stopped: 'amber',
  },
  otherwise: 'slate',
};
