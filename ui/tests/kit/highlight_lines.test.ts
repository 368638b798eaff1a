// The highlight layer drawn line by line: Prism's output cut into lines that stand alone, and a
// layer that after any edit, once typing pauses, shows exactly what colouring the whole text
// shows, having touched only the lines an edit changed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { highlight_html } from '@/components/highlight';
import { LinePainter, SETTLE_MS, split_highlighted_lines } from '@/components/highlight_lines';

const DOC = 'def f():\n    """Two\n    lines."""\n    return 1  # one\n';

describe('split_highlighted_lines', () => {
  it.each([
    ['plain lines', 'a\nb', ['a', 'b']],
    [
      'a token over two lines is closed and opened again',
      '<span class="token string">"a\nb"</span> x',
      ['<span class="token string">"a</span>', '<span class="token string">b"</span> x'],
    ],
    [
      'nested tokens',
      '<span class="a"><span class="b">x\ny</span>z</span>',
      ['<span class="a"><span class="b">x</span></span>', '<span class="a"><span class="b">y</span>z</span>'],
    ],
    ['empty lines stay', 'a\n\n', ['a', '', '']],
  ])('%s', (_name, html, lines) => {
    expect(split_highlighted_lines(html)).toEqual(lines);
  });

  it('joins back to the text of the whole colouring', () => {
    const lines = split_highlighted_lines(highlight_html(DOC, 'python'));
    const box = document.createElement('div');
    box.innerHTML = lines.join('\n');
    expect(box.textContent).toBe(DOC);
    expect(lines[2]).toMatch(/^<span class="token triple-quoted-string string">/);
  });
});

describe('LinePainter', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const layer = () => {
    const code = document.createElement('code');
    return { code, painter: new LinePainter(code, 'python') };
  };
  const expected = (text: string) => split_highlighted_lines(highlight_html(text, 'python')).map((h) => `${h}\n`);
  const shown = (code: HTMLElement) => [...code.children].slice(0, -1).map((el) => el.innerHTML);

  /** The changed lines of `before` as [from, to) and what replaces them, as the surface finds them. */
  const diff = (before: string, after: string) => {
    const [a, b] = [before.split('\n'), after.split('\n')];
    let head = 0;
    while (head < a.length && head < b.length && a[head] === b[head]) head++;
    let tail = 0;
    while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
    return { from: head, to: a.length - tail, lines: b.slice(head, b.length - tail) };
  };
  const WAYS: [string, (painter: LinePainter, edited: string) => void][] = [
    ['the whole text told', (painter, edited) => painter.edit(edited)],
    [
      'the changed lines told',
      (painter, edited) => {
        const { from, to, lines } = diff(DOC, edited);
        painter.edit_lines(from, to, lines, () => edited);
      },
    ],
  ];

  describe.each(WAYS)('after an edit, %s', (_way, edit) => {
    it.each([
      ['a key inside a line', DOC.replace('return 1', 'return 12')],
      ['a new line', DOC.replace('    return', '    x = 2\n    return')],
      ['a line taken away', DOC.replace('    lines."""\n', '')],
      ['a paste of several lines', DOC + 'class A:\n    pass\n'],
      ['a string opened over the rest', DOC.replace('def f', '"""def f')],
      ['everything deleted', ''],
    ])('%s: right at once where it can be, and exactly the whole colouring after a pause', (_name, edited) => {
      const { code, painter } = layer();
      painter.paint(DOC);
      const untouched = code.children[0];
      edit(painter, edited);
      expect(code.textContent).toBe(edited + '\n\n');
      vi.advanceTimersByTime(SETTLE_MS);
      expect(shown(code)).toEqual(expected(edited));
      expect(code.textContent).toBe(edited + '\n\n');
      expect(painter.shown()).toBe(edited);
      // A line that stayed the same kept its element.
      if (edited.startsWith('def f():')) expect(code.children[0]).toBe(untouched);
    });
  });

  it('draws its blocks again when another highlighter has replaced them', () => {
    const { code, painter } = layer();
    painter.paint(DOC);
    code.innerHTML = highlight_html(DOC, 'python');
    const edited = DOC.replace('return 1', 'return 2');
    painter.edit(edited);
    expect(shown(code)).toEqual(expected(edited));
    expect(code.textContent).toBe(edited + '\n\n');
  });

  it('keeps a string line a string while it is typed in', () => {
    const { code, painter } = layer();
    painter.paint(DOC);
    painter.edit(DOC.replace('lines."""', 'lines, if any."""'));
    expect(code.children[2].innerHTML).toMatch(/^<span class="token triple-quoted-string string">/);
  });

  it('colours the whole text only once typing pauses', () => {
    const { code, painter } = layer();
    painter.paint(DOC);
    const text = DOC.replace('def f', '"""def f');
    painter.edit(text);
    vi.advanceTimersByTime(SETTLE_MS - 1);
    expect(shown(code)).not.toEqual(expected(text));
    painter.edit(text + '#');
    vi.advanceTimersByTime(SETTLE_MS - 1);
    expect(shown(code)).not.toEqual(expected(text + '#'));
    vi.advanceTimersByTime(1);
    expect(shown(code)).toEqual(expected(text + '#'));
  });
});
