// The conversation the user has open, kept for the tab's life: the page mounts afresh each time
// the user comes back to it (after approving a desktop action on the Computer page, say) and on a
// reload, and must open the same conversation then. Session storage ends with the window, so a
// new launch starts with none.
import { useEffect, useRef } from 'react';
import type { Id } from '@/state/api_client';

const KEY = 'kelvarin.chosen_conversation';

export function load_chosen_conversation(): Id | null {
  try {
    const stored = window.sessionStorage.getItem(KEY);
    return stored !== null && /^\d+$/.test(stored) ? stored : null;
  } catch {
    // Storage can be refused (a locked-down engine); the page then starts with none, as before.
    return null;
  }
}

export function store_chosen_conversation(id: Id | null): void {
  try {
    if (id === null) window.sessionStorage.removeItem(KEY);
    else window.sessionStorage.setItem(KEY, id);
  } catch {
    // As above: nothing to keep it in.
  }
}

/**
 * Keeps the open conversation in storage, and lets go of the one found there when the first list
 * that loads no longer has it (deleted meanwhile). Only that first list decides: a conversation
 * made later may open before the list shows it.
 */
export function useChosenConversation(
  open: Id | null,
  listed: ReadonlyArray<{ id: Id }> | undefined,
  select: (id: Id | null) => void,
): void {
  const restored = useRef<Id | null | undefined>(undefined);
  if (restored.current === undefined) restored.current = open;
  useEffect(() => store_chosen_conversation(open), [open]);
  useEffect(() => {
    if (listed === undefined || restored.current === null) return;
    const kept = restored.current;
    restored.current = null;
    if (open === kept && !listed.some((c) => c.id === kept)) select(null);
  }, [listed, open, select]);
}
