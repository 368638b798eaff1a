// The composer: Enter sends once and Shift+Enter does not, blank text and a running send refuse,
// a prefilled text replaces what was typed, picked files become chips that can be removed, and
// the typed placeholder plays once and then holds still. Each conversation keeps its own draft;
// a message over the limit, or one the program refused, stays with the words that say why; Enter
// inside an input method's composition sends nothing.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { ChatInput, type ChatInputProps } from '@/routes/conversations/components/chat_input';
import { refuse_send } from '@/routes/conversations/state/composer_drafts';

afterEach(cleanup);

// Drafts outlive the composer (that is their point): each test types into conversations of its own.
let next_conversation = 1000;

function setup(over: Partial<ChatInputProps> = {}) {
  const props: ChatInputProps = {
    conversation: String(next_conversation++),
    is_sending: false,
    prefill_text: null,
    on_prefill_taken: vi.fn(),
    artifact_count: 0,
    work_item: null,
    on_clear_work_item: vi.fn(),
    on_submit: vi.fn(),
    ...over,
  };
  const view = render(<ChatInput {...props} />);
  const area = view.container.querySelector('textarea')!;
  const button = view.container.querySelector<HTMLButtonElement>('.send-button')!;
  return { view, props, area, button };
}

describe('ChatInput', () => {
  it.each([
    ['Enter sends the text as typed and clears the box', { key: 'Enter' }, 1, ''],
    ['Shift+Enter only adds a line', { key: 'Enter', shiftKey: true }, 0, '  hello '],
    ['Control+Enter sends like Enter', { key: 'Enter', ctrlKey: true }, 1, ''],
  ])('%s', (_name, key, sends, left) => {
    const { props, area } = setup();
    fireEvent.change(area, { target: { value: '  hello ' } });
    fireEvent.keyDown(area, key);
    expect(props.on_submit).toHaveBeenCalledTimes(sends);
    if (sends) expect(props.on_submit).toHaveBeenCalledWith('  hello ', []);
    expect(area.value).toBe(left);
  });

  it.each([
    ['blank text', '  \n ', false],
    ['a send running', 'hello', true],
  ])('refuses with %s', (_name, text, sending) => {
    const { props, area, button } = setup({ is_sending: sending });
    fireEvent.change(area, { target: { value: text } });
    fireEvent.keyDown(area, { key: 'Enter' });
    fireEvent.click(button);
    expect(props.on_submit).not.toHaveBeenCalled();
    expect(button.disabled).toBe(true);
    expect(area.value).toBe(text);
  });

  it('takes a prefilled text in place of the typed one and hands the signal back', () => {
    const { view, props, area } = setup();
    fireEvent.change(area, { target: { value: 'typed' } });
    view.rerender(<ChatInput {...props} prefill_text="Compare them." />);
    expect(area.value).toBe('Compare them.');
    expect(props.on_prefill_taken).toHaveBeenCalledTimes(1);
  });

  it('lists picked files as chips, removes the middle one, and sends the rest with the text', () => {
    const { view, props, area } = setup();
    const input = view.container.querySelector<HTMLInputElement>('input[type=file]')!;
    const files = ['a.png', 'notes.txt', 'README'].map((name) => new File(['x'], name));
    fireEvent.change(input, { target: { files } });
    const chips = () => [...view.container.querySelectorAll('.pending-attachment')].map((c) => c.textContent);
    expect(chips()).toEqual(['insert_drive_filea.pngclose', 'insert_drive_filenotes.txtclose', 'insert_drive_fileREADMEclose']);
    fireEvent.click(view.getByLabelText('Remove notes.txt'));
    expect(chips()).toEqual(['insert_drive_filea.pngclose', 'insert_drive_fileREADMEclose']);
    fireEvent.change(area, { target: { value: 'files' } });
    fireEvent.keyDown(area, { key: 'Enter' });
    const sent = (props.on_submit as ReturnType<typeof vi.fn>).mock.calls[0][1];
    expect(sent.map((a: { name: string; content_type: string }) => [a.name, a.content_type])).toEqual([
      ['a.png', 'image/png'],
      ['README', 'application/octet-stream'],
    ]);
    expect(chips()).toEqual([]);
  });

  it('keeps a draft per conversation, the new conversation its own, across a remount', () => {
    const { view, props, area } = setup();
    const [a, b] = [props.conversation, String(next_conversation++)];
    fireEvent.change(area, { target: { value: 'for A' } });
    view.rerender(<ChatInput {...props} conversation={b} />);
    expect(area.value).toBe('');
    fireEvent.change(area, { target: { value: 'for B' } });
    view.rerender(<ChatInput {...props} conversation={null} />);
    expect(area.value).toBe('');
    view.unmount();
    const again = render(<ChatInput {...props} conversation={a} />);
    const shown = again.container.querySelector('textarea')!;
    expect(shown.value).toBe('for A');
    again.rerender(<ChatInput {...props} conversation={b} />);
    expect(shown.value).toBe('for B');
    fireEvent.keyDown(shown, { key: 'Enter' });
    expect(props.on_submit).toHaveBeenCalledWith('for B', []);
    again.rerender(<ChatInput {...props} conversation={a} />);
    expect(shown.value).toBe('for A');
  });

  it.each([
    ['just over the limit', 'é'.repeat(524288) + 'x', '1.1'],
    ['1.1 million characters', 'x'.repeat(1_100_000), '1.1'],
    ['three megabytes', '€'.repeat(1_048_576), '3.0'],
  ])('refuses a message %s on the page, keeping its text', (_name, text, size) => {
    const { view, props, area } = setup();
    fireEvent.change(area, { target: { value: text } });
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(props.on_submit).not.toHaveBeenCalled();
    expect(area.value).toBe(text);
    expect(view.getByRole('alert').textContent).toBe(
      `This message is too long to send: it holds ${size} MB of text, and a message can hold at most 1 MB.`,
    );
    // Editing puts the refusal behind the user; exactly the limit goes.
    fireEvent.change(area, { target: { value: 'x'.repeat(1_048_576) } });
    expect(view.queryByRole('alert')).toBeNull();
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(props.on_submit).toHaveBeenCalledTimes(1);
  });

  it('a refused send brings its text back with the words, unless something new was typed', () => {
    const { view, props, area } = setup();
    fireEvent.change(area, { target: { value: 'first' } });
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(area.value).toBe('');
    act(() => refuse_send(props.conversation, 'first', [], 'The program did not answer.'));
    expect(area.value).toBe('first');
    expect(view.getByRole('alert').textContent).toBe('The program did not answer.');
    fireEvent.keyDown(area, { key: 'Enter' });
    fireEvent.change(area, { target: { value: 'second' } });
    act(() => refuse_send(props.conversation, 'first', [], 'Refused again.'));
    expect(area.value).toBe('second');
    expect(view.getByRole('alert').textContent).toBe('Refused again.');
  });

  it.each([
    ['while composing', { key: 'Enter', isComposing: true }],
    ['with the composition key code', { key: 'Process', keyCode: 229 }],
  ])('Enter %s sends nothing', (_name, key) => {
    const { props, area } = setup();
    fireEvent.change(area, { target: { value: 'にほ' } });
    fireEvent.keyDown(area, key);
    expect(props.on_submit).not.toHaveBeenCalled();
    expect(area.value).toBe('にほ');
  });

  it.each([
    ['', 1],
    ['a\nb\nc', 3],
    ['1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12', 8],
  ])('text %j shows %d rows', (text, rows) => {
    const { area } = setup();
    fireEvent.change(area, { target: { value: text } });
    expect(area.rows).toBe(rows);
  });

  describe('typed placeholder', () => {
    interface FakeAnimation {
      iterations: number;
      startTime: number | null;
      onfinish: (() => void) | null;
      cancel: () => void;
    }
    let started: FakeAnimation[] = [];
    const { animate } = Element.prototype;
    const { getBoundingClientRect } = Range.prototype;
    afterEach(() => {
      Element.prototype.animate = animate;
      Range.prototype.getBoundingClientRect = getBoundingClientRect;
      started = [];
    });

    // jsdom runs no animations and measures no text: the browser's part is stood in for.
    function with_animations() {
      Object.defineProperty(document, 'timeline', { value: { currentTime: 0 }, configurable: true });
      Range.prototype.getBoundingClientRect = () => ({ width: 0 }) as DOMRect;
      Element.prototype.animate = vi.fn(function (_frames: unknown, timing: KeyframeAnimationOptions) {
        const animation: FakeAnimation = {
          iterations: Number(timing.iterations),
          startTime: null,
          onfinish: null,
          cancel: vi.fn(),
        };
        started.push(animation);
        return animation as unknown as Animation;
      }) as unknown as Element['animate'];
    }

    it('types the texts once, two transforms per text from one start', () => {
      with_animations();
      const { view, area } = setup({ conversation: null });
      expect(started.map((a) => a.iterations)).toEqual(Array(6).fill(1));
      expect(new Set(started.map((a) => a.startTime)).size).toBe(1);
      expect(view.container.querySelector('.typed-placeholder')).not.toBeNull();
      expect(area.className).toContain('placeholder:text-transparent');
    });

    it("ends on the textarea's own placeholder, and does not play again when the composer empties", () => {
      with_animations();
      const { view, area } = setup({ conversation: null });
      act(() => started[0].onfinish!());
      expect(view.container.querySelector('.typed-placeholder')).toBeNull();
      expect(area.placeholder).toBe('Type anything to start a new conversation...');
      expect(area.className).not.toContain('placeholder:text-transparent');
      fireEvent.change(area, { target: { value: 'x' } });
      fireEvent.change(area, { target: { value: '' } });
      expect(view.container.querySelector('.typed-placeholder')).toBeNull();
      expect(started).toHaveLength(6);
    });
  });
});
