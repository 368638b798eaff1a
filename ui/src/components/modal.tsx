// A dialog over a dimmed window. Escape, the close button and a click on the backdrop close it.
// While it is open it holds the focus (useFocusHold), and gives it back to its opener on closing.
import { useRef, type ReactNode } from 'react';
import { useFocusHold } from './focus_hold';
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
