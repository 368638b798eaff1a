// Small exact logic of the kit: colour tables, labels, the displayed save state.
import { describe, expect, it } from 'vitest';
import { colour_for, PILL_TONES, RUN_STATUS_TONES, TILE_TONES } from '@/components/colour_table';
import { humanize_label } from '@/components/labels';
import { displayed_save_state, SAVE_STATE_COLOURS, SAVE_STATE_LABELS, type SaveState } from '@/components/save_state_badge';

describe('colour_for', () => {
  it.each([
    [RUN_STATUS_TONES, 'failed', 'red'],
    [RUN_STATUS_TONES, 'error', 'red'],
    [RUN_STATUS_TONES, 'completed', 'green'],
    [RUN_STATUS_TONES, 'in_progress', 'blue'],
    [RUN_STATUS_TONES, 'awaiting_approval', 'amber'],
    [RUN_STATUS_TONES, 'stopped', 'amber'],
    [RUN_STATUS_TONES, 'Failed', 'slate'],
    [RUN_STATUS_TONES, 'blocked', 'slate'],
    [RUN_STATUS_TONES, '', 'slate'],
    [RUN_STATUS_TONES, 'constructor', 'slate'],
    [RUN_STATUS_TONES, '__proto__', 'slate'],
    [RUN_STATUS_TONES, 'toString', 'slate'],
    [RUN_STATUS_TONES, null, 'slate'],
    [PILL_TONES, 'violet', 'bg-violet-50 text-violet-700 border-violet-200'],
    [PILL_TONES, 'pink', 'bg-slate-100 text-slate-600 border-slate-200'],
    [TILE_TONES, 'amber', 'bg-amber-50 border-amber-100 text-amber-700'],
    [TILE_TONES, 'slate', 'bg-slate-50 border-slate-200 text-slate-700'],
    [SAVE_STATE_LABELS, 'saving', 'Saving'],
    [SAVE_STATE_LABELS, 'SAVING', 'Synced'],
    [SAVE_STATE_COLOURS, 'error', 'bg-red-50 text-red-700 border-red-100'],
  ])('%#: %j', (table, value, expected) => {
    expect(colour_for(table, value)).toBe(expected);
  });
});

describe('humanize_label', () => {
  it.each([
    ['tool_call', 'Tool Call'],
    ['in_progress', 'In Progress'],
    ['ABC_def', 'ABC Def'],
    ['__x', 'X'],
    ['a__b_', 'A B'],
    ['', ''],
    ['___', ''],
    ['completed', 'Completed'],
    ['straße_ß', 'Straße SS'],
    ['éa', 'Éa'],
    ['𝔞x_y', '𝔞x Y'],
  ])('%j -> %j', (key, label) => {
    expect(humanize_label(key)).toBe(label);
  });
});

describe('displayed_save_state', () => {
  it.each<[SaveState, boolean, SaveState]>([
    ['synced', false, 'synced'],
    ['synced', true, 'draft'],
    ['saving', true, 'saving'],
    ['error', true, 'error'],
    ['error', false, 'error'],
  ])('%s, dirty %s -> %s', (state, dirty, shown) => {
    expect(displayed_save_state(state, dirty)).toBe(shown);
  });
});
