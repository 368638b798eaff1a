// The conversation list's small rules: which rows the sidebar draws, and whether a stored message
// may have changed the list (most recently updated first), so that the page asks for it again
// only then.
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

/** Whether storing a message in `conversation` may have changed the list as last read: a
 *  conversation not listed yet or not first moves to the top; a new title changes its row. A
 *  list not read yet has to be read anyway. */
export function list_changed_by_message(list: readonly Conversation[] | undefined, conversation: Id, titled: boolean): boolean {
  return titled || list === undefined || list[0]?.id !== conversation;
}
