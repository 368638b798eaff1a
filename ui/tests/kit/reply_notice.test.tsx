// The engine's callout in replies: which texts become notices, what stays text around them, and
// how a view draws them (no raw "[!WARNING]" left), with the model-server guide's code spans.
import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import { code_runs, is_model_guide, split_notices } from '@/components/reply_notice';
import { ReplyText } from '@/components/reply_text';

const UNVERIFIED = '> [!WARNING]\n> **Unverified**: The results above could not be fully grounded with current evidence.';

describe('split_notices', () => {
  const cases: Array<[string, string, ReturnType<typeof split_notices>]> = [
    ['plain text stays one piece', 'Just an answer.\n> a quote', [{ kind: 'text', text: 'Just an answer.\n> a quote' }]],
    ['empty text has no pieces', '', []],
    [
      'the engine callout after an answer',
      `Paris is the capital.\n\n${UNVERIFIED}`,
      [
        { kind: 'text', text: 'Paris is the capital.' },
        {
          kind: 'notice',
          tone: 'warning',
          label: 'Warning',
          body: '**Unverified**: The results above could not be fully grounded with current evidence.',
        },
      ],
    ],
    [
      'text after a notice keeps its own lines',
      '> [!NOTE]\n> First\n>\n> Second\n\nAfter\nmore',
      [
        { kind: 'notice', tone: 'note', label: 'Note', body: 'First\n\nSecond' },
        { kind: 'text', text: 'After\nmore' },
      ],
    ],
    ['a caution reads as caution', '>[!CAUTION]\n>Stop', [{ kind: 'notice', tone: 'caution', label: 'Caution', body: 'Stop' }]],
    ['a header with nothing quoted under it', '> [!TIP]', [{ kind: 'notice', tone: 'note', label: 'Tip', body: '' }]],
    [
      'a one-line callout',
      'Done.\n> [!WARNING] Could not verify the file.  ',
      [
        { kind: 'text', text: 'Done.' },
        { kind: 'notice', tone: 'warning', label: 'Warning', body: 'Could not verify the file.' },
      ],
    ],
    [
      'a one-line head with more quoted lines under it',
      '> [!NOTE] First\n> Second',
      [{ kind: 'notice', tone: 'note', label: 'Note', body: 'First\nSecond' }],
    ],
    ['inside a code fence it stays code', '```\n> [!WARNING]\n> x\n```', [{ kind: 'text', text: '```\n> [!WARNING]\n> x\n```' }]],
    ['a header mid-line is text', 'see > [!WARNING] here', [{ kind: 'text', text: 'see > [!WARNING] here' }]],
    [
      'carriage returns',
      'A\r\n> [!WARNING]\r\n> B\r\n',
      [
        { kind: 'text', text: 'A' },
        { kind: 'notice', tone: 'warning', label: 'Warning', body: 'B' },
      ],
    ],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(split_notices(text)).toEqual(expected);
  });
});

describe('the model-server guide', () => {
  it('is known by its start and its commands read as code', () => {
    const guide =
      'Model backend unavailable. Kelvarin could not reach Ollama on `http://127.0.0.1:11434`.\n\nTry this:\n1. Start Ollama with `ollama serve`';
    expect(is_model_guide(guide)).toBe(true);
    expect(is_model_guide('Use `ollama serve`')).toBe(false);
    expect(code_runs('a `b` c `unclosed')).toEqual([
      { code: false, text: 'a ' },
      { code: true, text: 'b' },
      { code: false, text: ' c `unclosed' },
    ]);
    const { container } = render(<ReplyText text={guide} />);
    expect([...container.querySelectorAll('code')].map((c) => c.textContent)).toEqual(['http://127.0.0.1:11434', 'ollama serve']);
    expect(container.textContent).not.toContain('`');
  });
});

describe('ReplyText', () => {
  it('draws the callout as a notice with its bold part and no raw markup', () => {
    const { container } = render(<ReplyText text={`Answer.\n\n${UNVERIFIED}`} />);
    const note = container.querySelector('[role="note"]')!;
    expect(note.textContent).toContain('Warning');
    expect(note.querySelector('strong')!.textContent).toBe('Unverified');
    expect(container.textContent).not.toMatch(/\[!WARNING\]|\*\*|^>/m);
    expect(container.textContent!.startsWith('Answer.')).toBe(true);
  });
});
