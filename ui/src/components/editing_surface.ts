// The code editor's editing surface: a plain-text contenteditable element holding one block per
// line. A textarea lays its whole text out again below the edited line on every key (tens of
// milliseconds on a 500-line file in the window); here a key lays out the one block it changed.
// The browser edits the blocks itself (caret, selection, clipboard, undo stay its own), so their
// shape drifts as the user types: Enter puts a newline inside a block, deleting every line
// leaves bare text. The text is read back from whatever shape the blocks have, as it shows.

const BLOCKS = new Set(['DIV', 'P']);

/** The surface's text, one entry per line as the surface shows its lines. A newline that ends a
 *  block shows no line of its own (the browser writes one after a final newline so the empty
 *  line shows), a block's last <br> neither; an empty block without one shows nothing. */
export function surface_text(root: Node): string {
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
  return lines.join('\n');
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
