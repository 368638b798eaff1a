// A dialog over a dimmed window. Escape, the close button and a click on the backdrop close it.
// While it is open it holds the focus: it takes it on opening, Tab and Shift+Tab go round its own
// controls, and a focus that lands behind it (a click on the window's title bar) is brought back;
// on closing the focus returns to the control that opened it.
import { useEffect, useRef, type ReactNode } from 'react';
import { Icon } from './icon';
import { IconButton } from './button';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle?: string;
  icon?: string;
  /** Tailwind max-width class of the card. */
  width?: string;
  footer?: ReactNode;
  children?: ReactNode;
}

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
function useFocusHold(card: React.RefObject<HTMLElement | null>, active: boolean, onClose: () => void) {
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

export function Modal({ open, onClose, title, subtitle, icon, width = 'max-w-2xl', footer, children }: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  useFocusHold(card, open, onClose);
  if (!open) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-6 backdrop-blur-sm animate-fade-in"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        className={`flex max-h-full w-full ${width} flex-col overflow-hidden rounded-3xl border border-slate-200 bg-white shadow-2xl outline-none`}
      >
        <div className="flex shrink-0 items-start justify-between gap-4 px-8 pb-4 pt-7">
          <div className="flex items-center gap-4">
            {icon && (
              <div className="flex h-12 w-12 items-center justify-center rounded-2xl border border-blue-100 bg-blue-50 text-brand-blue">
                <Icon name={icon} size={24} />
              </div>
            )}
            <div>
              <h2 className="text-xl font-black tracking-tight text-slate-900">{title}</h2>
              {subtitle && <p className="text-[10px] font-bold uppercase tracking-widest text-slate-400">{subtitle}</p>}
            </div>
          </div>
          <IconButton icon="close" look="soft" label="Close" onClick={onClose} />
        </div>
        <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto px-8 pb-6">{children}</div>
        {footer && (
          <div className="flex shrink-0 items-center justify-end gap-3 border-t border-slate-100 bg-slate-50 px-8 py-4">
            {footer}
          </div>
        )}
      </div>
    </div>
  );
}
