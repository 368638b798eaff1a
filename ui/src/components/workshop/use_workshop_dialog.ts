// The create/edit dialog's state on a workshop page: the record being edited (none for a new
// one), the form, and the save. A failed save keeps the dialog open with its message; one that
// succeeds refetches the list and closes it; a second save waits for the first.
import { useState } from 'react';

export interface WorkshopDialogState<R, F> {
  editing: R | null;
  form: F;
}

/** The props of a page's create/edit dialog component. */
export interface WorkshopModalProps<R, F> extends WorkshopDialogState<R, F> {
  onForm: (patch: Partial<F>) => void;
  onClose: () => void;
  onSave: () => void;
  saving: boolean;
  error: string | null;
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
  /** `write` stores the dialog's record (null: nothing can be stored yet; a text: why not). */
  const save = async (write: (d: WorkshopDialogState<R, F>) => Promise<unknown> | string | null) => {
    if (!dialog || saving) return;
    const request = write(dialog);
    if (!request) return;
    if (typeof request === 'string') {
      setError(request);
      return;
    }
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
  /** What the page's dialog component takes, less its save: null while the dialog is closed. */
  const modal = dialog && { ...dialog, onForm: patch, onClose: close, saving, error };
  return { dialog, modal, open, patch, close, save, saving, error };
}
