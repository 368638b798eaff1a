// What the composer holds, one draft per conversation and one for a new conversation, kept for the
// page's life in the program: switching conversations, leaving the page and coming back find each
// draft as it was left. A send empties its draft at once; a send the program or the page refused
// puts its text back (unless something new was typed meanwhile) with the words that say why.
import { useCallback, useSyncExternalStore } from 'react';
import type { Id } from '@/state/api_client';
import type { PendingAttachment } from '../logic/composer';

export interface ComposerDraft {
  text: string;
  attachments: readonly PendingAttachment[];
  /** Why the last send from here did not go, in the page's words; null when it did. */
  refusal: string | null;
}

const EMPTY: ComposerDraft = { text: '', attachments: [], refusal: null };
const NEW_CONVERSATION = 'new';

const drafts = new Map<string, ComposerDraft>();
const listeners = new Set<() => void>();

const key_of = (conversation: Id | null) => conversation ?? NEW_CONVERSATION;

export function draft_of(conversation: Id | null): ComposerDraft {
  return drafts.get(key_of(conversation)) ?? EMPTY;
}

export function set_draft(conversation: Id | null, change: Partial<ComposerDraft>): void {
  const key = key_of(conversation);
  const next = { ...draft_of(conversation), ...change };
  if (next.text === '' && next.attachments.length === 0 && next.refusal === null) drafts.delete(key);
  else drafts.set(key, next);
  for (const listener of listeners) listener();
}

/** A send from `conversation` did not go: its text and files come back, unless the user has
 *  typed or picked something since, and the words say why (null: the banner says it). */
export function refuse_send(
  conversation: Id | null,
  text: string,
  attachments: readonly PendingAttachment[],
  words: string | null,
): void {
  const now = draft_of(conversation);
  const untouched = now.text === '' && now.attachments.length === 0;
  set_draft(conversation, untouched ? { text, attachments, refusal: words } : { refusal: words });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The draft of `conversation` and a setter for it. */
export function useComposerDraft(conversation: Id | null): [ComposerDraft, (change: Partial<ComposerDraft>) => void] {
  const draft = useSyncExternalStore(subscribe, () => draft_of(conversation));
  const update = useCallback((change: Partial<ComposerDraft>) => set_draft(conversation, change), [conversation]);
  return [draft, update];
}
