// Behaviour of the kit's controls: how a modal closes, what tabs and switches report, and that a
// field's look never carries two classes for one property (which of two wins is the
// stylesheet's order, not the class list's).
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Modal } from '@/components/modal';
import { Tabs, TAB_ACTIVE, TAB_BASE, TAB_IDLE } from '@/components/tabs';
import { Switch } from '@/components/switch';
import { Button, type ButtonProps } from '@/components/button';
import { field_class, SelectField, TextField, type FieldStyle } from '@/components/text_field';

afterEach(cleanup);

describe('Modal', () => {
  it.each<[string, (dialog: HTMLElement) => void, boolean]>([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' }), true],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' })), true],
    ['a press on the backdrop', (dialog) => fireEvent.mouseDown(dialog.parentElement!), true],
    ['a press inside the card', (dialog) => fireEvent.mouseDown(dialog), false],
    ['another key', () => fireEvent.keyDown(document, { key: 'Enter' }), false],
  ])('%s closes it: %s', (_name, act, closes) => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="Deploy New Node">
        <input aria-label="Name" />
      </Modal>,
    );
    act(screen.getByRole('dialog', { name: 'Deploy New Node' }));
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it('takes the focus when opened and gives it back when closed', () => {
    const { rerender } = render(
      <>
        <button>before</button>
        <Modal open={false} onClose={() => {}} title="T" />
      </>,
    );
    screen.getByText('before').focus();
    rerender(
      <>
        <button>before</button>
        <Modal open onClose={() => {}} title="T" />
      </>,
    );
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    rerender(
      <>
        <button>before</button>
        <Modal open={false} onClose={() => {}} title="T" />
      </>,
    );
    expect(document.activeElement).toBe(screen.getByText('before'));
  });

  function TrapFixture({ onClose = () => {} }: { onClose?: () => void }) {
    return (
      <>
        <button>behind</button>
        <Modal open onClose={onClose} title="T">
          <input aria-label="Name" />
          <button disabled>Off</button>
          <input type="hidden" />
          <div hidden>
            <button>Hidden</button>
          </div>
          <span tabIndex={-1}>Not a stop</span>
          <button>Go</button>
        </Modal>
      </>
    );
  }
  const focusOf = (name: string) =>
    name === 'dialog' ? screen.getByRole('dialog') : name === 'Name' ? screen.getByLabelText('Name') : screen.getByText(name);

  // The stops in the dialog are its Close button, Name and Go; disabled, hidden and -1 ones are skipped.
  it.each<[string, boolean, string]>([
    ['dialog', false, 'Close'],
    ['dialog', true, 'Go'],
    ['Close', false, 'Name'],
    ['Close', true, 'Go'],
    ['Name', false, 'Go'],
    ['Name', true, 'Close'],
    ['Go', false, 'Close'],
    ['Go', true, 'Name'],
  ])('Tab from %s (shift: %s) goes round inside it to %s', (from, shift, to) => {
    render(<TrapFixture />);
    const start = from === 'Close' ? screen.getByRole('button', { name: 'Close' }) : focusOf(from);
    start.focus();
    const event = fireEvent.keyDown(start, { key: 'Tab', shiftKey: shift });
    expect(event).toBe(false);
    const expected = to === 'Close' ? screen.getByRole('button', { name: 'Close' }) : focusOf(to);
    expect(document.activeElement).toBe(expected);
  });

  it('leaves a Tab that a control used itself, and brings back a focus that lands behind it', () => {
    render(<TrapFixture />);
    const name = screen.getByLabelText('Name');
    name.focus();
    name.addEventListener('keydown', (e) => e.preventDefault(), { once: true });
    fireEvent.keyDown(name, { key: 'Tab' });
    expect(document.activeElement).toBe(name);
    screen.getByText('behind').focus();
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
  });

  it('keeps the focus where it is when the page renders again, and closes through the latest onClose', () => {
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(<TrapFixture onClose={first} />);
    screen.getByLabelText('Name').focus();
    rerender(<TrapFixture onClose={latest} />);
    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect([first.mock.calls.length, latest.mock.calls.length]).toEqual([0, 1]);
  });

  it('gives the keys to the dialog on top only, and the focus back to its opener when it closes', () => {
    const outer = vi.fn();
    function Stacked() {
      const [inner, setInner] = useState(false);
      return (
        <Modal open onClose={outer} title="Outer">
          <button onClick={() => setInner(true)}>Ask</button>
          <Modal open={inner} onClose={() => setInner(false)} title="Inner">
            <button>Discard</button>
          </Modal>
        </Modal>
      );
    }
    render(<Stacked />);
    const ask = screen.getByText('Ask');
    ask.focus();
    fireEvent.click(ask);
    const inner = screen.getByRole('dialog', { name: 'Inner' });
    expect(document.activeElement).toBe(inner);
    fireEvent.keyDown(inner, { key: 'Tab' });
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(inner.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Inner' })).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(ask);
    fireEvent.keyDown(ask, { key: 'Escape' });
    expect(outer).toHaveBeenCalledTimes(1);
  });
});

describe('Tabs and Switch', () => {
  it('marks the active tab and reports the chosen one', () => {
    const onChange = vi.fn();
    render(
      <Tabs
        tabs={[
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Beta' },
        ]}
        active="b"
        onChange={onChange}
      />,
    );
    const [alpha, beta] = screen.getAllByRole('tab');
    expect([alpha.getAttribute('aria-selected'), beta.getAttribute('aria-selected')]).toEqual(['false', 'true']);
    expect([alpha.className, beta.className]).toEqual([TAB_BASE + TAB_IDLE, TAB_BASE + TAB_ACTIVE]);
    fireEvent.click(alpha);
    expect(onChange).toHaveBeenCalledWith('a');
  });

  it.each([true, false])('a switch that is %s reports the opposite', (checked) => {
    const onChange = vi.fn();
    render(<Switch checked={checked} onChange={onChange} label="Hide evidence" />);
    const control = screen.getByRole('switch', { name: 'Hide evidence' });
    expect(control.getAttribute('aria-checked')).toBe(String(checked));
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledWith(!checked);
  });

  it('a busy button refuses clicks', () => {
    const onClick = vi.fn();
    render(
      <Button busy onClick={onClick}>
        Run
      </Button>,
    );
    fireEvent.click(screen.getByRole('button', { name: /Run/ }));
    expect(onClick).not.toHaveBeenCalled();
  });

  const has = (className: string, ...names: string[]) => names.every((n) => className.split(' ').includes(n));
  it.each<[string, ButtonProps, string, (className: string) => boolean]>([
    [
      "a bare button wears only its page's look",
      { variant: 'bare', className: 'rounded p-1' },
      'button',
      (c) => c === 'rounded p-1',
    ],
    ["a kit variant brings the kit's look", { variant: 'primary' }, 'button', (c) => c.includes('bg-brand-blue')],
    [
      'a chip at rest is outlined in slate',
      { variant: 'chip', tone: 'emerald' },
      'button',
      (c) => has(c, 'rounded-full', 'border-slate-200', 'bg-white', 'hover:text-emerald-700') && !has(c, 'bg-emerald-50'),
    ],
    [
      'a selected chip is filled in its tone',
      { variant: 'chip', tone: 'violet', selected: true },
      'button',
      (c) => has(c, 'rounded-full', 'border-violet-200', 'bg-violet-50') && !has(c, 'border-slate-200') && !has(c, 'bg-white'),
    ],
    ['a submit button says so', { variant: 'bare', type: 'submit' }, 'submit', (c) => c === ''],
  ])('%s', (_name, props, type, looks_right) => {
    const onSubmit = vi.fn((event: Event) => event.preventDefault());
    render(
      <form onSubmit={(event) => onSubmit(event.nativeEvent)}>
        <Button {...props} data-testid="b" aria-label="Go" />
      </form>,
    );
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button.getAttribute('type')).toBe(type);
    expect(button.dataset.testid).toBe('b');
    expect(looks_right(button.className)).toBe(true);
    fireEvent.click(button);
    expect(onSubmit).toHaveBeenCalledTimes(type === 'submit' ? 1 : 0);
  });
});

describe('fields', () => {
  // One utility per property family: a fill, a border colour, horizontal padding, a width.
  const FAMILIES: Array<[string, RegExp]> = [
    ['fill', /^bg-/],
    ['border colour', /^border-(?!dashed)[a-z]+-\d+$/],
    ['horizontal padding', /^(px|pl|pr)-/],
    ['width', /^(w-|min-w-|flex-1$)/],
  ];
  it.each<[string, FieldStyle, Record<string, string[]>]>([
    ['plain', {}, { fill: ['bg-white'], 'border colour': ['border-slate-200'], width: ['w-full'] }],
    ['sunken and large', { look: 'sunken', size: 'lg' }, { fill: ['bg-slate-50'], 'horizontal padding': ['px-4'] }],
    ['refused', { look: 'sunken', invalid: true }, { fill: ['bg-red-50'], 'border colour': ['border-red-300'] }],
    ['with room for an icon', { iconRoom: true }, { 'horizontal padding': ['pl-9', 'pr-3'] }],
    ['of its own width', { width: 'w-32' }, { width: ['w-32'] }],
    ['bare', { look: 'bare' }, { fill: ['bg-transparent'], 'border colour': [] }],
  ])('%s', (_name, style, expected) => {
    const classes = field_class(style).split(/\s+/);
    for (const [family, pattern] of FAMILIES) {
      const found = classes.filter((c) => pattern.test(c));
      if (family in expected) expect(found, family).toEqual(expected[family]);
      else if (family !== 'horizontal padding') expect(found.length, family).toBeLessThanOrEqual(1);
    }
  });

  it('marks a refused value for assistive technology, and only then', () => {
    const { rerender } = render(<TextField aria-label="Priority" invalid />);
    expect(screen.getByLabelText('Priority').getAttribute('aria-invalid')).toBe('true');
    rerender(<TextField aria-label="Priority" />);
    expect(screen.getByLabelText('Priority').hasAttribute('aria-invalid')).toBe(false);
  });

  it('a select draws its options in order, or its children without them', () => {
    const options = [
      { value: '0', label: 'None' },
      { value: '7', label: 'Agent 7' },
    ];
    const { rerender } = render(<SelectField aria-label="Agent" options={options} value="7" onChange={() => {}} />);
    const shown = () =>
      Array.from((screen.getByLabelText('Agent') as HTMLSelectElement).options, (o) => [o.value, o.text, o.selected]);
    expect(shown()).toEqual([
      ['0', 'None', false],
      ['7', 'Agent 7', true],
    ]);
    rerender(
      <SelectField aria-label="Agent" value="x" onChange={() => {}}>
        <option value="x">Own</option>
      </SelectField>,
    );
    expect(shown()).toEqual([['x', 'Own', true]]);
  });
});
