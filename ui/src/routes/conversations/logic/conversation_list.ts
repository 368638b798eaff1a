// The conversation list's small rules: which rows the sidebar draws, and how the page's own
// changes reorder its copy of the list (most recently updated first).
import { defaultRangeExtractor, type Range } from '@tanstack/react-virtual';
import type { Id } from '@/state/api_client';
import type { Conversation } from '@/state/records';

/** The rows to draw: those in view with the overscan, and the focused row with its neighbours.
 *  A focused row scrolled out of view stays in the page, so focus is not dropped with it, and
 *  Tab and Shift+Tab go on to the rows beside it as in a list that draws every row. */
export function drawn_rows(range: Range, focused: number | null): number[] {
  const rows = defaultRangeExtractor(range);
  if (focused === null || focused < 0 || focused >= range.count) return rows;
  const kept = [focused - 1, focused, focused + 1].filter((i) => i >= 0 && i < range.count);
  return [...new Set([...rows, ...kept])].sort((a, b) => a - b);
}

/** The title a conversation is created with, until a title is generated for it. */
export const NEW_CONVERSATION_TITLE = 'New Conversation';

/** The list once a message was stored in `conversation`: it is now the most recently updated,
 *  so it goes to the top; one the list does not hold yet was created for the message. A list
 *  that already has it on top is returned as it is. */
export function moved_to_top(list: readonly Conversation[], conversation: Id, now: string): readonly Conversation[] {
  if (list[0]?.id === conversation) return list;
  const row = list.find((c) => c.id === conversation) ?? { id: conversation, title: NEW_CONVERSATION_TITLE, created_at: now };
  return [row, ...list.filter((c) => c.id !== conversation)];
}

/** The list with `conversation` under `title`; no title, or the one it has, leaves it as it is. */
export function titled(list: readonly Conversation[], conversation: Id, title: string | null): readonly Conversation[] {
  if (title === null || !list.some((c) => c.id === conversation && c.title !== title)) return list;
  return list.map((c) => (c.id === conversation ? { ...c, title } : c));
}
