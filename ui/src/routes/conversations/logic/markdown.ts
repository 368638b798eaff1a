// The small markdown subset of reply text: fenced code, **bold**, [links](url) and ![images](url).
// Everything else stays as typed.
export type InlineSegment =
  | { kind: 'text'; text: string }
  | { kind: 'bold'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'link'; label: string; url: string }
  | { kind: 'image'; label: string; url: string };

const FENCE = '```';

export function parse_inline_segments(text: string): InlineSegment[] {
  const segments: InlineSegment[] = [];
  let rest = text;
  while (rest.length > 0) {
    const candidates = [rest.indexOf(FENCE), rest.indexOf('**'), rest.indexOf('[')].filter((i) => i >= 0);
    if (candidates.length === 0) {
      segments.push({ kind: 'text', text: rest });
      break;
    }
    const start = Math.min(...candidates);
    if (start > 0) segments.push({ kind: 'text', text: rest.slice(0, start) });
    // "**" and a fence never start at the same place as each other or as "[".
    if (rest.startsWith(FENCE, start)) {
      const close = rest.indexOf(FENCE, start + FENCE.length);
      if (close < 0) {
        segments.push({ kind: 'text', text: rest.slice(start) });
        break;
      }
      segments.push({ kind: 'code', text: rest.slice(start + FENCE.length, close) });
      rest = rest.slice(close + FENCE.length);
    } else if (rest.startsWith('**', start)) {
      const close = rest.indexOf('**', start + 2);
      if (close < 0) {
        segments.push({ kind: 'text', text: '**' });
        rest = rest.slice(start + 2);
      } else {
        segments.push({ kind: 'bold', text: rest.slice(start + 2, close) });
        rest = rest.slice(close + 2);
      }
    } else {
      const middle = rest.indexOf('](', start + 1);
      const end = middle < 0 ? -1 : rest.indexOf(')', middle + 2);
      if (end < 0) {
        segments.push({ kind: 'text', text: '[' });
        rest = rest.slice(start + 1);
        continue;
      }
      const label = rest.slice(start + 1, middle);
      const url = rest.slice(middle + 2, end);
      // Only text appended just now can end with the "!" of an image.
      const before = start > 0 ? segments[segments.length - 1] : undefined;
      if (before?.kind === 'text' && before.text.endsWith('!')) {
        before.text = before.text.slice(0, -1);
        if (before.text === '') segments.pop();
        segments.push({ kind: 'image', label, url });
      } else {
        segments.push({ kind: 'link', label, url });
      }
      rest = rest.slice(end + 1);
    }
  }
  return segments;
}
