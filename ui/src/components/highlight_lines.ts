// The highlight layer kept line by line, so that a key costs one line's colouring and one line's
// layout instead of the whole file's. Each line is a block of its own under the code element (its
// text and its newline, so the layer's text is still the code's); a key re-colours the lines it
// changed at once, alone, and the whole text is coloured again once typing pauses (a string or
// comment over several lines colours the lines inside it), touching only lines that differ.
import { escape_html, highlight_html } from './highlight';

/** How long typing must pause before the whole text is coloured again. */
export const SETTLE_MS = 150;

/** Prism's HTML cut at its newlines, each line with the spans open at its start opened again and
 *  those still open at its end closed, so that every line stands alone. */
export function split_highlighted_lines(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  const names: string[] = [];
  let line = '';
  let i = 0;
  while (i < html.length) {
    const c = html[i];
    if (c === '<') {
      const end = html.indexOf('>', i);
      const tag = html.slice(i, end + 1);
      if (tag.startsWith('</')) {
        open.pop();
        names.pop();
      } else {
        open.push(tag);
        names.push(/^<([a-zA-Z0-9-]+)/.exec(tag)?.[1] ?? 'span');
      }
      line += tag;
      i = end + 1;
    } else if (c === '\n') {
      line += names
        .map((n) => `</${n}>`)
        .reverse()
        .join('');
      lines.push(line);
      line = open.join('');
      i++;
    } else {
      let next = i;
      while (next < html.length && html[next] !== '<' && html[next] !== '\n') next++;
      line += html.slice(i, next);
      i = next;
    }
  }
  lines.push(line);
  return lines;
}

const WHOLE_LINE_TOKEN = /^(<span class="[^"<>]*">)[^<]*<\/span>$/;

/** One line coloured alone. A line that was wholly one token (inside a string or comment over
 *  several lines, most often) keeps that token until the whole text is coloured again. */
export function quick_line_html(text: string, language: string, before: string | undefined): string {
  const whole = before === undefined ? null : WHOLE_LINE_TOKEN.exec(before);
  if (whole && text !== '') return `${whole[1]}${escape_html(text)}</span>`;
  return highlight_html(text, language);
}

/** What `shown` answers while the layer holds lines edited since the whole text was coloured. */
const STALE = '\u0000stale';

export class LinePainter {
  private readonly code: HTMLElement;
  private readonly language: string;
  private text: string | null = null;
  private lines: string[] = [];
  private htmls: string[] = [];
  private settle = 0;

  private end: HTMLElement;

  constructor(code: HTMLElement, language: string) {
    this.code = code;
    this.language = language;
    this.end = this.reset();
  }

  /** An empty layer; the last block gives the last line room to scroll to, as the textarea has. */
  private reset(): HTMLElement {
    const end = document.createElement('div');
    end.className = 'code-line';
    end.textContent = '\n';
    this.code.replaceChildren(end);
    this.lines = [];
    this.htmls = [];
    return end;
  }

  /** Whether the layer still holds the blocks drawn here. The window's own highlighter (loaded
   *  by the head) colours every `language-x` block it finds once it loads, and replaces them. */
  private intact(): boolean {
    return this.code.lastElementChild === this.end && this.code.childElementCount === this.lines.length + 1;
  }

  /** The text the layer shows now; after `edit_lines`, no text until the whole is coloured. */
  shown(): string | null {
    return this.text;
  }

  /** Colours the whole text, changing only the lines whose colouring differs. */
  paint(text: string) {
    window.clearTimeout(this.settle);
    if (!this.intact()) this.end = this.reset();
    const htmls = split_highlighted_lines(highlight_html(text, this.language));
    this.replace(0, this.lines.length, text.split('\n'), htmls);
    this.text = text;
  }

  /** After a key: the lines that changed, coloured alone; the whole text once typing pauses. */
  edit(text: string) {
    if (this.text === null || this.text === STALE || !this.intact()) return this.paint(text);
    const next = text.split('\n');
    const old = this.lines;
    let head = 0;
    while (head < old.length && head < next.length && old[head] === next[head]) head++;
    let tail = 0;
    while (tail < old.length - head && tail < next.length - head && old[old.length - 1 - tail] === next[next.length - 1 - tail])
      tail++;
    const changed = next.slice(head, next.length - tail);
    const same_count = changed.length === old.length - head - tail;
    const htmls = changed.map((line, k) => quick_line_html(line, this.language, same_count ? this.htmls[head + k] : undefined));
    this.replace(head, old.length - tail, changed, htmls);
    this.text = text;
    window.clearTimeout(this.settle);
    this.settle = window.setTimeout(() => this.paint(text), SETTLE_MS);
  }

  /** After a key whose changed lines are known: lines [from, to) of the layer become `lines`,
   *  coloured alone; the whole text, read by `whole`, once typing pauses. */
  edit_lines(from: number, to: number, lines: string[], whole: () => string) {
    if (this.text === null || !this.intact() || to > this.lines.length) return this.paint(whole());
    const same_count = lines.length === to - from;
    const htmls = lines.map((line, k) => quick_line_html(line, this.language, same_count ? this.htmls[from + k] : undefined));
    this.replace(from, to, lines, htmls);
    this.text = STALE;
    window.clearTimeout(this.settle);
    this.settle = window.setTimeout(() => this.paint(whole()), SETTLE_MS);
  }

  dispose() {
    window.clearTimeout(this.settle);
  }

  /** Lines [from, to) become `lines` coloured as `htmls`; equal lines keep their element. */
  private replace(from: number, to: number, lines: string[], htmls: string[]) {
    const elements = this.code.children;
    const common = Math.min(to - from, lines.length);
    for (let k = 0; k < common; k++) {
      if (this.htmls[from + k] !== htmls[k]) elements[from + k].innerHTML = htmls[k] + '\n';
    }
    for (let k = common; k < to - from; k++) elements[from + common].remove();
    const anchor = elements[from + common] ?? null;
    for (let k = common; k < lines.length; k++) {
      const el = document.createElement('div');
      el.className = 'code-line';
      el.innerHTML = htmls[k] + '\n';
      this.code.insertBefore(el, anchor);
    }
    this.lines.splice(from, to - from, ...lines);
    this.htmls.splice(from, to - from, ...htmls);
  }
}
