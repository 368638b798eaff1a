// Edits that are not saved are dropped only when the user says so: an action that would drop
// them (Close, picking another record, leaving the page through the sidebar) asks first, and a
// reload or closing the window gets the browser's own question.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useNavigationBlocker } from './navigation_blocker';
import { DiscardDialog } from './discard_dialog';

export interface UnsavedGuard {
  /** Runs `action` at once when nothing is unsaved; otherwise after the user chose "Discard". */
  guard: (action: () => void) => void;
  /** The question; render it once in the page. */
  dialog: ReactNode;
}

export function useUnsavedGuard(dirty: boolean, { title, text }: { title: string; text: string }): UnsavedGuard {
  const [pending, setPending] = useState<{ action: () => void } | null>(null);
  const ask_first = useCallback((proceed: () => void) => setPending({ action: proceed }), []);
  useNavigationBlocker(dirty ? ask_first : null);

  useEffect(() => {
    if (!dirty) return;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      // Older engines only ask when returnValue is set; the window's engine shows it as the
      // question's body, which is empty otherwise.
      event.returnValue = text;
    };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [dirty, text]);

  const guard = useCallback((action: () => void) => (dirty ? setPending({ action }) : action()), [dirty]);
  const dialog = (
    <DiscardDialog
      open={pending !== null}
      title={title}
      onKeep={() => setPending(null)}
      onDiscard={() => {
        const action = pending?.action;
        setPending(null);
        action?.();
      }}
    >
      {text}
    </DiscardDialog>
  );
  return { guard, dialog };
}
