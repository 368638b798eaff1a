// The draft of the record a details view edits. It starts from the stored row and is reset only
// when another record is selected, so a list refetch never throws away what the user typed. The
// displayed state compares the draft with the stored row: "draft" after an edit, "saving" while
// the save runs, "synced" once the stored row equals the draft, "error" (with the message) after
// a failed save until the next one.
import { useCallback, useRef, useState } from 'react';
import { displayed_save_state, type SaveState } from '../save_state_badge';

/** Fields whose draft value differs from the stored one. */
export function changed_fields<T extends object>(draft: T, stored: T, fields: ReadonlyArray<keyof T>): Array<keyof T> {
  return fields.filter((f) => draft[f] !== stored[f]);
}

export interface RecordDraft<T> {
  draft: T;
  update: (patch: Partial<T>) => void;
  dirty: boolean;
  saveState: SaveState;
  error: string | null;
  saving: boolean;
  /** Runs `write` with the draft as it is now, unless `refuse` has words against it (then those
   *  are the error and nothing is sent); keeps the draft whatever the outcome. */
  save: (write: (draft: T) => Promise<unknown>, refuse?: (draft: T) => string | null) => Promise<void>;
}

export function useRecordDraft<T extends { id: string }>(stored: T, fields: ReadonlyArray<keyof T>): RecordDraft<T> {
  const [draft, setDraft] = useState<T>(stored);
  const [state, setState] = useState<'synced' | 'saving' | 'error'>('synced');
  const [error, setError] = useState<string | null>(null);
  const shownId = useRef(stored.id);
  // Another record selected: start again from its stored row.
  let current = draft;
  if (shownId.current !== stored.id) {
    shownId.current = stored.id;
    current = stored;
    setDraft(stored);
    setState('synced');
    setError(null);
  }
  const dirty = changed_fields(current, stored, fields).length > 0;
  const latest = useRef(current);
  latest.current = current;
  const update = useCallback((patch: Partial<T>) => setDraft((d) => ({ ...d, ...patch })), []);
  const save = useCallback(async (write: (draft: T) => Promise<unknown>, refuse?: (draft: T) => string | null) => {
    const refusal = refuse?.(latest.current) ?? null;
    if (refusal !== null) {
      setState('error');
      setError(refusal);
      return;
    }
    setState('saving');
    setError(null);
    try {
      await write(latest.current);
      setState('synced');
    } catch (e) {
      setState('error');
      setError(e instanceof Error ? e.message : String(e));
    }
  }, []);
  return {
    draft: current,
    update,
    dirty,
    saveState: displayed_save_state(state, dirty),
    error,
    saving: state === 'saving',
    save,
  };
}
