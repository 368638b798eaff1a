// What every dialog and full-window view does with the focus while it is open: it takes the
// focus on opening, Tab and Shift+Tab go round its own controls, a focus that lands behind it (a
// click on the window's title bar) is brought back, Escape closes it, and on closing the focus
// returns to the control that opened it. Of several open at once, the last opened holds it.
import { useEffect, useRef, type RefObject } from 'react';

const TABBABLE = 'a[href], button, input, select, textarea, iframe, [tabindex], [contenteditable="true"]';

/** The controls inside `root` that Tab reaches, in document order. */
export function tabbable_in(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === 'hidden') &&
      shown(el),
  );
}

// jsdom lays nothing out and lacks checkVisibility: there only the hidden attribute hides.
function shown(el: HTMLElement): boolean {
  if (typeof el.checkVisibility === 'function') return el.checkVisibility({ visibilityProperty: true });
  return el.closest('[hidden]') === null;
}

// The open dialogs, the last on top: only the top one answers keys and holds the focus.
const open_dialogs: HTMLElement[] = [];

/** Holds the focus inside `card` while `active`; see the file's comment. */
export function useFocusHold(card: RefObject<HTMLElement | null>, active: boolean, onClose: () => void) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    const root = card.current;
    if (!active || !root) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    open_dialogs.push(root);
    const on_top = () => open_dialogs[open_dialogs.length - 1] === root;
    root.focus();
    const onKey = (event: KeyboardEvent) => {
      if (!on_top()) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        close.current();
        return;
      }
      // A control that uses Tab itself (an indenting editor) keeps it.
      if (event.key !== 'Tab' || event.defaultPrevented) return;
      const stops = tabbable_in(root);
      event.preventDefault();
      if (stops.length === 0) {
        root.focus();
        return;
      }
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at < 0 || at === stops.length - 1 ? 0 : at + 1;
      stops[next].focus();
    };
    const onFocus = (event: FocusEvent) => {
      if (on_top() && event.target instanceof Node && !root.contains(event.target)) root.focus();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocus);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocus);
      open_dialogs.splice(open_dialogs.indexOf(root), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, [card, active]);
}
