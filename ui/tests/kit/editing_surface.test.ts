// The editing surface's text read back from the shapes browsers leave its blocks in (WebKitGTK
// and Chromium, seen after each edit named), its blocks written for a text, and the lines one
// edit changed, read from the blocks it touched alone.
import { describe, expect, it } from 'vitest';
import { fill_surface, surface_lines, surface_text, SurfaceBlocks } from '@/components/editing_surface';

function surface(html: string) {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

describe('surface_text', () => {
  it.each([
    ['one block per line', '<div>alpha</div><div>beta</div><div><br></div><div>gamma</div>', 'alpha\nbeta\n\ngamma'],
    [
      'Enter at a line end: a newline and the one that shows the empty line',
      '<div>alpha\n\n</div><div>beta</div>',
      'alpha\n\nbeta',
    ],
    ['a key typed on the new line', '<div>alpha\nx</div><div>beta</div>', 'alpha\nx\nbeta'],
    ['Enter at the end of the text', '<div>alpha</div><div>gamma\n\n</div>', 'alpha\ngamma\n'],
    ['two lines joined by Backspace', '<div>alphabeta</div><div><br></div>', 'alphabeta\n'],
    ['everything deleted', '<br>', ''],
    ['nothing at all', '', ''],
    ['typed after everything was deleted', 'ab\nc', 'ab\nc'],
    ['bare text before a block', 'ab<div>c</div>', 'ab\nc'],
    ['a final <br> of a block is no line', '<div>a<br></div><div>b</div>', 'a\nb'],
    ['two <br>s are an empty line', '<div>a<br><br></div><div>b</div>', 'a\n\nb'],
    ['an empty block shows nothing', '<div>a</div><div></div><div>b</div>', 'a\nb'],
    ['inline elements keep their text', '<div>a<span>b</span>c</div>', 'abc'],
    ['blocks inside blocks', '<div><div>a</div><div>b</div></div><div>c</div>', 'a\nb\nc'],
    ['markup-like text is text', '<div>&lt;b&gt;x&lt;/b&gt; &amp;</div>', '<b>x</b> &'],
  ])('%s', (_name, html, text) => {
    expect(surface_text(surface(html))).toBe(text);
  });
});

describe('fill_surface', () => {
  it.each([
    ['', ['<div><br></div>']],
    ['print(1)', ['<div>print(1)</div>']],
    ['a\n', ['<div>a</div>', '<div><br></div>']],
    ['a\n\nb', ['<div>a</div>', '<div><br></div>', '<div>b</div>']],
    ['<img src=x onerror=alert(1)>', ['<div>&lt;img src=x onerror=alert(1)&gt;</div>']],
  ])('%j: a block per line, read back as written', (text, blocks) => {
    const root = surface('<div>old</div>');
    fill_surface(root, text);
    expect([...root.children].map((c) => c.outerHTML)).toEqual(blocks);
    expect(surface_text(root)).toBe(text);
  });
});

describe('SurfaceBlocks', () => {
  const BEFORE = ['alpha', 'beta', '', 'gamma'];
  const block = (text: string) => {
    const div = document.createElement('div');
    div.append(text === '' ? document.createElement('br') : text);
    return div;
  };
  const caretIn = (node: Node) => document.getSelection()!.collapse(node, 0);
  // Each edit changes the surface as a browser does and leaves the caret where it would.
  it.each<[string, (root: HTMLElement) => void]>([
    [
      'a key typed in a line',
      (r) => {
        (r.children[1].firstChild as Text).appendData('x');
        caretIn(r.children[1].firstChild!);
      },
    ],
    [
      'Enter at a line end',
      (r) => {
        (r.children[0].firstChild as Text).appendData('\n\n');
        caretIn(r.children[0].firstChild!);
      },
    ],
    [
      'Backspace at a line start, joining it to the line before',
      (r) => {
        (r.children[0].firstChild as Text).appendData('beta');
        r.children[1].remove();
        caretIn(r.children[0].firstChild!);
      },
    ],
    [
      'a paste of lines, splitting the line it lands in',
      (r) => {
        (r.children[0].firstChild as Text).data = 'alP';
        r.children[0].after(block('Q'), block('pha'));
        caretIn(r.children[2].firstChild!);
      },
    ],
    [
      'a selection over lines deleted',
      (r) => {
        (r.children[0].firstChild as Text).data = 'alma';
        r.children[1].remove();
        r.children[1].remove();
        r.children[1].remove();
        caretIn(r.children[0].firstChild!);
      },
    ],
    [
      'a key on the empty line',
      (r) => {
        r.children[2].replaceChildren('z');
        caretIn(r.children[2].firstChild!);
      },
    ],
    [
      'Enter at the end of the text',
      (r) => {
        (r.children[3].firstChild as Text).appendData('\n\n');
        caretIn(r.children[3].firstChild!);
      },
    ],
  ])('%s: the change makes the lines the surface shows', (_name, edit) => {
    const root = document.createElement('div');
    document.body.append(root);
    fill_surface(root, BEFORE.join('\n'));
    const blocks = new SurfaceBlocks(root);
    blocks.reset();
    edit(root);
    const change = blocks.changed()!;
    const lines = [...BEFORE];
    lines.splice(change.from, change.to - change.from, ...change.lines);
    expect(lines).toEqual(surface_lines(root));
    expect(change.to - change.from).toBeLessThanOrEqual(4);
    root.remove();
  });

  it('has no blocks to read while bare text sits in the surface, and reads them again after', () => {
    const root = document.createElement('div');
    document.body.append(root);
    fill_surface(root, 'a\nb');
    const blocks = new SurfaceBlocks(root);
    blocks.reset();
    root.replaceChildren('typed over everything');
    expect(blocks.changed()).toBeNull();
    root.replaceChildren(block('one'), block('two'));
    expect(blocks.changed()).toBeNull();
    (root.children[1].firstChild as Text).appendData('!');
    caretIn(root.children[1].firstChild!);
    expect(blocks.changed()).toEqual({ from: 1, to: 2, lines: ['two!'] });
    root.remove();
  });
});
