// The create/edit dialog's state on a workshop page: the record being edited (none for a new
// one), the form, and the save. A failed save keeps the dialog open with its message; one that
// succeeds refetches the list and closes it; a second save waits for the first.
import { useState } from 'react';

export interface WorkshopDialogState<R, F> {
  editing: R | null;
  form: F;
}

export function useWorkshopDialog<R, F>(toForm: (editing: R | null) => F) {
  const [dialog, setDialog] = useState<WorkshopDialogState<R, F> | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = (editing: R | null) => {
    setError(null);
    setDialog({ editing, form: toForm(editing) });
  };
  const patch = (p: Partial<F>) => setDialog((d) => d && { ...d, form: { ...d.form, ...p } });
  const close = () => setDialog(null);
  /** `write` stores the dialog's record (null: nothing can be stored yet). */
  const save = async (write: (d: WorkshopDialogState<R, F>) => Promise<unknown> | null) => {
    if (!dialog || saving) return;
    const request = write(dialog);
    if (!request) return;
    setSaving(true);
    setError(null);
    try {
      await request;
      setDialog(null);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setSaving(false);
    }
  };
  return { dialog, open, patch, close, save, saving, error };
}
