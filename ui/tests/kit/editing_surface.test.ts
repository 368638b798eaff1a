// The editing surface's text read back from the shapes browsers leave its blocks in (WebKitGTK
// and Chromium, seen after each edit named), and its blocks written for a text.
import { describe, expect, it } from 'vitest';
import { fill_surface, surface_text } from '@/components/editing_surface';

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
