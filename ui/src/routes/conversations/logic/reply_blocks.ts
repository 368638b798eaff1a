// What a stored message shows: context marker lines hidden, a raw tool call replaced by a notice,
// a chart reply tidied, and the reply cut into its lead text and its chart and search blocks.
import { without_context_markers } from '@/components/context_markers';
import { next_marker } from '@/components/reply_block_split';
import { trim_ws } from '@/components/text';

export {
  REPLY_BLOCK_MARKERS,
  split_reply_blocks,
  type MessageBlock,
  type MessageBlockKind,
  type ReplySplit,
} from '@/components/reply_block_split';

export const TOOL_CALL_NOTICE = 'Agent sent a tool call incorrectly. Check logs.';
const FENCE = '```';

export function display_text(content: string): string {
  const text = without_context_markers(content);
  if (text.startsWith('{') && text.includes('"tool"')) return TOOL_CALL_NOTICE;
  if (text.includes('---CHART_')) return normalize_chart_reply(text);
  return text;
}

function strip_trailing(text: string, piece: string): string {
  while (text.endsWith(piece)) text = text.slice(0, -piece.length);
  return text;
}

/** A chart reply as the block splitter wants it: the text before the chart, the marker line and
 *  the chart itself without its code fence or closing "---" line. What follows the chart is
 *  dropped up to the next block marker; later blocks (search results, a second chart) stay. */
export function normalize_chart_reply(text: string): string {
  const p = text.indexOf('---CHART_');
  if (p < 0) return text;
  const before = trim_ws(strip_trailing(strip_trailing(trim_ws(text.slice(0, p)), '---'), '--'));
  const line_end = text.indexOf('\n', p);
  const marker_line = trim_ws(line_end < 0 ? text.slice(p) : text.slice(p, line_end));
  const after = line_end < 0 ? '' : trim_ws(text.slice(line_end));

  let body: string;
  let tail: string;
  if (after.startsWith(FENCE)) {
    const first_break = after.indexOf('\n');
    const joined = first_break < 0 ? '' : after.slice(first_break + 1);
    const close = joined.indexOf(FENCE);
    body = trim_ws(close < 0 ? joined : joined.slice(0, close));
    tail = close < 0 ? '' : joined.slice(close + FENCE.length);
  } else {
    // Only a line that is exactly "---" ends the chart; "---SEARCH_RESULTS---" does not.
    const lines = after.split('\n');
    const cut = lines.findIndex((line) => line.replace(/\r$/, '') === '---');
    body = trim_ws(cut < 0 ? after : lines.slice(0, cut).join('\n'));
    tail = cut < 0 ? '' : lines.slice(cut + 1).join('\n');
  }
  const later = next_marker(tail);
  const head = before ? `${before}\n${marker_line}\n${body}` : `${marker_line}\n${body}`;
  return later ? `${head}\n${tail.slice(later.at)}` : head;
}
