// The two-layer code editor: the highlight layer follows the editing surface's scroll in both
// views, shows the code literally and coloured, and full screen edits the same text.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { CodeEditor, EditorLayers, REPORT_MS } from '@/components/code_editor';
import { surface_text } from '@/components/editing_surface';
import { count_lines, highlight_html } from '@/components/highlight';
import { install_head_elements } from '@/main/head';

// The layers are kept in step by the page head's scroll sync, as in the program.
beforeAll(() => install_head_elements());

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const LONG = Array.from({ length: 120 }, (_, i) => `x_${i} = ${i}`).join('\n');
const WIDE = `value = "${'w'.repeat(300)}"\nprint(value)`;

function layers(container: HTMLElement) {
  return {
    surface: container.querySelector<HTMLElement>('[role="textbox"].code-editor-textarea')!,
    pre: container.querySelector<HTMLPreElement>('pre.code-editor-highlight')!,
  };
}

function Owned({ initial, language = 'python' }: { initial: string; language?: string }) {
  const [code, setCode] = useState(initial);
  return <CodeEditor value={code} onChange={setCode} language={language} fileLabel="tool.py" />;
}

describe('editor scroll alignment', () => {
  it.each([
    ['long code, scrolled down', LONG, 2400, 0],
    ['wide code, scrolled right', WIDE, 0, 3100],
    ['long and wide, both ways', `${LONG}\n${WIDE}`, 1800, 2000],
    ['back to the start', LONG, 0, 0],
  ])('%s', (_name, code, top, left) => {
    const { container } = render(<EditorLayers value={code} onChange={() => {}} language="python" />);
    const { surface, pre } = layers(container);
    pre.scrollTop = 77;
    pre.scrollLeft = 55;
    surface.scrollTop = top;
    surface.scrollLeft = left;
    fireEvent.scroll(surface);
    expect([pre.scrollTop, pre.scrollLeft]).toEqual([top, left]);
  });

  it('realigns after the text changes under a scrolled view', () => {
    function Pasting() {
      const [code, setCode] = useState(LONG);
      return (
        <>
          <EditorLayers value={code} onChange={setCode} language="python" />
          <button onClick={() => setCode(LONG + '\n# pasted')}>paste</button>
        </>
      );
    }
    const { container } = render(<Pasting />);
    const { surface, pre } = layers(container);
    surface.scrollTop = 900;
    fireEvent.click(screen.getByText('paste'));
    expect(pre.scrollTop).toBe(900);
  });

  it('stays aligned in full screen, editing the same text', () => {
    const { container } = render(<Owned initial={LONG} />);
    fireEvent.click(screen.getByRole('button', { name: 'Fullscreen editor' }));
    const overlay = document.querySelector<HTMLElement>('[data-code-editor-fullscreen]')!;
    const { surface, pre } = layers(overlay);
    surface.scrollTop = 1500;
    surface.scrollLeft = 40;
    fireEvent.scroll(surface);
    expect([pre.scrollTop, pre.scrollLeft]).toEqual([1500, 40]);
    edit(surface, 'print(1)');
    fireEvent.click(screen.getByText('Exit'));
    expect(document.querySelector('[data-code-editor-fullscreen]')).toBeNull();
    expect(surface_text(layers(container).surface)).toBe('print(1)');
    expect(container.textContent).toContain('1 lines');
  });

  it('holds the focus in full screen as a dialog named by its file, leaves on Escape and gives the focus back', () => {
    render(<CodeEditor language="python" value="x = 1" onChange={() => {}} fileLabel="kit_tool.py" />);
    const opener = screen.getByRole('button', { name: 'Fullscreen editor' });
    opener.focus();
    fireEvent.click(opener);
    const overlay = screen.getByRole('dialog', { name: /kit_tool\.py/ });
    expect(document.activeElement).toBe(overlay);
    const exit = screen.getByRole('button', { name: 'Exit' });
    exit.focus();
    fireEvent.keyDown(exit, { key: 'Tab' });
    expect(overlay.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('shows the full-screen aside beside the code, only in full screen', () => {
    render(<CodeEditor language="python" value="x = 1" onChange={() => {}} fullscreenAside={<aside>test column</aside>} />);
    expect(screen.queryByText('test column')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Fullscreen editor' }));
    const overlay = document.querySelector<HTMLElement>('[data-code-editor-fullscreen]')!;
    expect(overlay.textContent).toContain('test column');
    expect(surface_text(layers(overlay).surface)).toBe('x = 1');
  });
});

describe('editing surface', () => {
  it('is a named multi-line text box the browser edits as plain text, unless read only', () => {
    const { rerender } = render(<EditorLayers value="x = 1" onChange={() => {}} language="python" label="Tool code" />);
    const box = screen.getByRole('textbox', { name: 'Tool code' });
    expect(box.getAttribute('aria-multiline')).toBe('true');
    expect(box.getAttribute('contenteditable')).toBe('plaintext-only');
    rerender(<EditorLayers value="x = 1" onChange={() => {}} language="python" label="Tool code" readOnly />);
    expect(box.getAttribute('contenteditable')).toBe('false');
    expect(box.getAttribute('aria-readonly')).toBe('true');
  });

  it('shows and reports lines ended by CR LF with newlines alone, as a textarea does', () => {
    const heard: string[] = [];
    const stored = 'a = 1\r\n"""two\r\nlines"""\r\n';
    const { container } = render(<EditorLayers value={stored} onChange={(t) => heard.push(t)} language="python" />);
    const { surface, pre } = layers(container);
    expect(surface_text(surface)).toBe('a = 1\n"""two\nlines"""\n');
    expect(pre.textContent).toBe('a = 1\n"""two\nlines"""\n\n\n');
    expect(container.innerHTML).not.toContain('\r');
    edit(surface, 'a = 2');
    expect(heard).toEqual(['a = 2']);
  });

  it('shows its placeholder while the text is empty', () => {
    const { container } = render(<EditorLayers value="" onChange={() => {}} language="rust" placeholder="// Write here" />);
    const box = container.querySelector('.code-editor-box')!;
    expect(box.hasAttribute('data-empty')).toBe(true);
    expect(screen.getByRole('textbox').getAttribute('aria-placeholder')).toBe('// Write here');
    edit(layers(container).surface, 'fn');
    expect(box.hasAttribute('data-empty')).toBe(false);
    edit(layers(container).surface, '');
    expect(box.hasAttribute('data-empty')).toBe(true);
  });
});

describe('the page hears of typing', () => {
  // A run of keys reaches the page at its first key and when it pauses, never later than the
  // user leaving the editor; a value from elsewhere drops what was held.
  function typing() {
    vi.useFakeTimers();
    const heard: string[] = [];
    function Page() {
      const [code, setCode] = useState('a');
      return (
        <>
          <CodeEditor
            value={code}
            onChange={(text) => {
              heard.push(text);
              setCode(text);
            }}
            language="python"
          />
          <button onClick={() => setCode('picked')}>pick</button>
          <span data-testid="page">{code}</span>
        </>
      );
    }
    render(<Page />);
    return { heard, page: () => screen.getByTestId('page').textContent };
  }

  it('tells the first key at once, holds the rest until typing pauses', () => {
    const { heard, page } = typing();
    key('ab');
    key('abc');
    key('abcd');
    expect(heard).toEqual(['ab']);
    wait(REPORT_MS);
    expect(heard).toEqual(['ab', 'abcd']);
    expect(page()).toBe('abcd');
  });

  it.each([
    ['leaving the editor', () => fireEvent.blur(layers(document.body).surface), ['ab', 'abc']],
    [
      'leaving full screen',
      () => {
        fireEvent.click(screen.getByRole('button', { name: 'Fullscreen editor' }));
        key('abcde', document.querySelector<HTMLElement>('[data-code-editor-fullscreen]')!);
        fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      },
      ['ab', 'abc', 'abcde'],
    ],
  ])('tells what it holds on %s', (_name, leave, told) => {
    const { heard, page } = typing();
    key('ab');
    key('abc');
    leave();
    expect(heard).toEqual(told);
    expect(page()).toBe(told.at(-1));
    wait(REPORT_MS * 4);
    expect(heard).toEqual(told);
  });

  it('drops what it holds when a value comes from elsewhere', () => {
    const { heard, page } = typing();
    key('ab');
    key('abc');
    fireEvent.click(screen.getByText('pick'));
    wait(REPORT_MS * 4);
    expect(heard).toEqual(['ab']);
    expect(page()).toBe('picked');
    expect(surface_text(layers(document.body).surface)).toBe('picked');
  });
});

/** What the browser does to the surface for a key or a paste: new text, then the input event. */
function edit(surface: HTMLElement, text: string) {
  surface.replaceChildren(text);
  fireEvent.input(surface);
}

/** A key 100 ms after the one before, as a quick typist's. */
function key(text: string, within: HTMLElement = document.body) {
  edit(layers(within).surface, text);
  wait(100);
}

function wait(ms: number) {
  act(() => vi.advanceTimersByTime(ms));
}

describe('highlight layer', () => {
  it.each([
    ['markup in code stays text', 'python', 'x = "</code><img src=x onerror=alert(1)>" & y'],
    ['a language without a grammar is escaped', 'cobol', '<script>alert(1)</script> & done'],
    ['a name of the grammar table itself is no grammar', 'extend', '<b>bold</b>'],
    ['nor is an inherited name', 'constructor', '<b>bold</b>'],
    ['rust', 'rust', 'fn main() { let v: Vec<u8> = vec![]; }'],
    ['markdown', 'markdown', '# Title\n\n**bold** <b>x</b>'],
  ])('%s', (_name, language, code) => {
    const { container } = render(<EditorLayers value={code} onChange={() => {}} language={language} />);
    const { pre } = layers(container);
    expect(pre.querySelector('img, script, b')).toBeNull();
    expect(pre.textContent).toBe(code + '\n\n');
  });

  it.each([
    ['python', 'def f():\n    return 1  # one', ['keyword', 'comment', 'number']],
    ['rust', 'fn main() { let x = 1; }', ['keyword', 'function', 'number']],
  ])('colours %s', (language, code, tokens) => {
    const html = highlight_html(code, language);
    for (const token of tokens) expect(html).toContain(`token ${token}`);
  });

  it.each([
    ['', 0],
    ['a', 1],
    ['a\n', 1],
    ['a\nb', 2],
    ['a\n\n', 2],
    ['\n', 1],
  ])('count_lines(%j) = %i', (text, lines) => {
    expect(count_lines(text)).toBe(lines);
  });
});
