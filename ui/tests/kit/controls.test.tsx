// Behaviour of the kit's controls: how a modal closes, what tabs and switches report.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Modal } from '@/components/modal';
import { Tabs, TAB_ACTIVE, TAB_BASE, TAB_IDLE } from '@/components/tabs';
import { Switch } from '@/components/switch';
import { Button, type ButtonProps } from '@/components/button';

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

  it.each<[string, ButtonProps, string, (className: string) => boolean]>([
    [
      "a bare button wears only its page's look",
      { variant: 'bare', className: 'rounded p-1' },
      'button',
      (c) => c === 'rounded p-1',
    ],
    ["a kit variant brings the kit's look", { variant: 'primary' }, 'button', (c) => c.includes('bg-brand-blue')],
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
