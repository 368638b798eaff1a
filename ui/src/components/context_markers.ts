// A request carries the user's chosen artifacts and work item (and attached images) as marker
// lines after the typed text. Every view that shows a request shows the typed text alone.
import { trim_ws } from './text';

export function is_visible_message_line(line: string): boolean {
  const t = trim_ws(line);
  if (t === 'ARTIFACT_CONTEXT:' || t === 'WORK_ITEM_CONTEXT:') return false;
  const marker = ['[[ATTACH_IMAGE:', '[[ARTIFACT_REF:', '[[WORK_ITEM_REF:'].some((p) => t.startsWith(p));
  return !(marker && t.endsWith(']]'));
}

/** The text without its marker lines, trimmed; a carriage return before a line break goes too. */
export function without_context_markers(text: string): string {
  return trim_ws(
    text
      .split('\n')
      .map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line))
      .filter(is_visible_message_line)
      .join('\n'),
  );
}
