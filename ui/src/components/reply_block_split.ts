// A reply cut into its lead text and its blocks: each block marker starts a block that runs to
// the next marker or the end. The chat's message view and the workflow run view both draw them.
import { trim_ws } from './text';

export type MessageBlockKind = 'ChartSvg' | 'ChartHtml' | 'ChartAsset' | 'SearchResults';

export interface MessageBlock {
  kind: MessageBlockKind;
  content: string;
}

/** In the order the splitter tries them; none is a prefix of another. */
export const REPLY_BLOCK_MARKERS: ReadonlyArray<[MessageBlockKind, string]> = [
  ['ChartSvg', '---CHART_SVG---'],
  ['ChartHtml', '---CHART_HTML---'],
  ['ChartAsset', '---CHART_ASSET---'],
  ['SearchResults', '---SEARCH_RESULTS---'],
];

/** Position of the first marker of any kind at or after `from`, with its kind. */
export function next_marker(text: string, from = 0): { at: number; kind: MessageBlockKind; marker: string } | null {
  let best: { at: number; kind: MessageBlockKind; marker: string } | null = null;
  for (const [kind, marker] of REPLY_BLOCK_MARKERS) {
    const at = text.indexOf(marker, from);
    if (at >= 0 && (best === null || at < best.at)) best = { at, kind, marker };
  }
  return best;
}

export interface ReplySplit {
  lead: string | null;
  blocks: MessageBlock[];
}

export function split_reply_blocks(text: string): ReplySplit {
  const first = next_marker(text);
  if (!first) {
    const lead = trim_ws(text);
    return { lead: lead || null, blocks: [] };
  }
  const lead = trim_ws(text.slice(0, first.at)) || null;
  const blocks: MessageBlock[] = [];
  let rest = text.slice(first.at);
  while (rest.length > 0) {
    const starting = REPLY_BLOCK_MARKERS.find(([, marker]) => rest.startsWith(marker));
    if (!starting) {
      const next = next_marker(rest);
      if (!next) break;
      rest = rest.slice(next.at);
      continue;
    }
    const remainder = rest.slice(starting[1].length);
    const end = next_marker(remainder);
    blocks.push({ kind: starting[0], content: trim_ws(end ? remainder.slice(0, end.at) : remainder) });
    if (!end) break;
    rest = remainder.slice(end.at);
  }
  return { lead, blocks };
}
