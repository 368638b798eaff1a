// The code editor's editing surface: a plain-text contenteditable element holding one block per
// line. A textarea lays its whole text out again below the edited line on every key (tens of
// milliseconds on a 500-line file in the window); here a key lays out the one block it changed.
// The browser edits the blocks itself (caret, selection, clipboard, undo stay its own), so their
// shape drifts as the user types: Enter puts a newline inside a block, deleting every line
// leaves bare text. The text is read back from whatever shape the blocks have, as it shows.

const BLOCKS = new Set(['DIV', 'P']);

/** The lines of `root`'s content as they show, one entry per line. A newline that ends a block
 *  shows no line of its own (the browser writes one after a final newline so the empty line
 *  shows), a block's last <br> neither; an empty block without one shows nothing. */
export function surface_lines(root: Node): string[] {
  const lines: string[] = [];
  let run: string | null = null;
  const end_run = () => {
    if (run === null) return;
    const parts = run.split('\n');
    if (parts.length > 1 && parts[parts.length - 1] === '') parts.pop();
    for (const part of parts) lines.push(part);
    run = null;
  };
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) run = (run ?? '') + (child as Text).data;
      else if (child.nodeName === 'BR') run = (run ?? '') + '\n';
      else if (child.nodeType !== Node.ELEMENT_NODE) continue;
      else if (BLOCKS.has(child.nodeName)) {
        end_run();
        walk(child);
        end_run();
      } else walk(child);
    }
  };
  walk(root);
  end_run();
  return lines;
}

/** The surface's text, its lines as they show. */
export function surface_text(root: Node): string {
  return surface_lines(root).join('\n');
}

/** Whether the surface shows no text (it may still hold an empty block or a <br>). */
export function surface_empty(root: Node): boolean {
  const only = root.firstChild;
  return only === null || (only === root.lastChild && only.textContent === '');
}

export interface LinesChange {
  /** The lines [from, to) of the text before the edit ... */
  from: number;
  to: number;
  /** ... are now these. */
  lines: string[];
}

/** The surface's lines kept block by block, so that a key reads only the blocks it touched
 *  instead of the whole text. The browser edits around the selection: the blocks it replaced,
 *  added or removed (found by identity against the ones read before), the block before them (a
 *  paste or Enter that split it, a Backspace that joined into it) and the block holding the
 *  caret. Bare text or a <br> directly in the surface has no blocks to keep: `changed` answers
 *  null and the caller reads the whole text. */
export class SurfaceBlocks {
  private readonly root: HTMLElement;
  private nodes: ChildNode[] | null = null;
  private counts: number[] = [];

  constructor(root: HTMLElement) {
    this.root = root;
  }

  /** Reads every block afresh (after the surface was written), so the next key reads only its own. */
  reset() {
    this.nodes = null;
    this.changed();
  }

  /** What the last edit changed, or null when the lines must be read whole. */
  changed(): LinesChange | null {
    const kids = this.root.childNodes;
    for (let k = 0; k < kids.length; k++) if (!BLOCKS.has(kids[k].nodeName)) return this.drop();
    const old = this.nodes;
    if (old === null) {
      this.nodes = [...kids];
      this.counts = this.nodes.map((node) => surface_lines(node).length);
      return null;
    }
    let head = 0;
    while (head < kids.length && head < old.length && kids[head] === old[head]) head++;
    let tail = 0;
    while (tail < kids.length - head && tail < old.length - head && kids[kids.length - 1 - tail] === old[old.length - 1 - tail])
      tail++;
    let from = head;
    let to_new = kids.length - tail;
    let to_old = old.length - tail;
    if (from > 0 && (to_new > from || to_old > from)) from--;
    const caret = this.caret_block();
    if (caret >= 0) {
      const caret_old = caret < to_new ? caret : caret - to_new + to_old;
      if (to_new === from && to_old === from) {
        from = caret;
        to_new = caret + 1;
        to_old = caret_old + 1;
      } else if (caret < from) {
        from = caret;
      } else if (caret >= to_new) {
        to_new = caret + 1;
        to_old = caret_old + 1;
      }
    }
    let start = 0;
    for (let k = 0; k < from; k++) start += this.counts[k];
    let removed = 0;
    for (let k = from; k < to_old; k++) removed += this.counts[k];
    const lines: string[] = [];
    const counts: number[] = [];
    const nodes: ChildNode[] = [];
    for (let k = from; k < to_new; k++) {
      const own = surface_lines(kids[k]);
      for (const line of own) lines.push(line);
      counts.push(own.length);
      nodes.push(kids[k]);
    }
    this.nodes!.splice(from, to_old - from, ...nodes);
    this.counts.splice(from, to_old - from, ...counts);
    return { from: start, to: start + removed, lines };
  }

  private drop(): null {
    this.nodes = null;
    return null;
  }

  /** The index of the surface's child that holds the selection's focus, or -1. */
  private caret_block(): number {
    const focus = this.root.ownerDocument.getSelection()?.focusNode ?? null;
    let node: Node | null = focus;
    while (node && node.parentNode !== this.root) node = node.parentNode;
    if (!node) return -1;
    return Array.prototype.indexOf.call(this.root.childNodes, node) as number;
  }
}

/** The surface's blocks for `text`: a div per line, an empty line held open by a <br>. */
export function fill_surface(root: HTMLElement, text: string) {
  const doc = root.ownerDocument;
  const blocks = text.split('\n').map((line) => {
    const block = doc.createElement('div');
    block.append(line === '' ? doc.createElement('br') : line);
    return block;
  });
  root.replaceChildren(...blocks);
}
