// The create and edit dialog of a workshop: the kit's modal with a row of tabs, the active tab's
// panel, and a footer with Cancel and the save button. A failed save keeps the dialog open and
// shows its message; the save button waits while a save is pending.
import { TAB_ACTIVE } from '../tabs';
import { useEffect, useRef, type ReactNode } from 'react';
import { Icon } from '../icon';
import { Modal } from '../modal';
import { SaveActions } from './save_actions';
import { Button } from '../button';
import { Card } from '../card';
import { TextArea } from '../text_field';

export interface DialogTab<T extends string> {
  value: T;
  label: string;
  icon: string;
}

export const DIALOG_TAB_BASE =
  'flex-1 flex items-center justify-center gap-2 px-3 py-2 rounded-lg text-[10px] font-black transition-all ';
export const DIALOG_TAB_IDLE = 'text-slate-400 hover:text-slate-600';

export interface WorkshopDialogProps<T extends string> {
  title: string;
  subtitle: string;
  icon: string;
  tabs: ReadonlyArray<DialogTab<T>>;
  activeTab: T;
  onTab: (tab: T) => void;
  onClose: () => void;
  onSave: () => void;
  saveLabel: string;
  saveIcon: string;
  saving: boolean;
  blocked?: string | null;
  error: string | null;
  /** Progress dots, one per tab (the supervisor dialog shows them). */
  dots?: boolean;
  children: ReactNode;
}

export function WorkshopDialog<T extends string>(p: WorkshopDialogProps<T>) {
  // A failed save says why where the user looks: the message is brought into the dialog's view.
  const errorBox = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (p.error) errorBox.current?.scrollIntoView?.({ block: 'nearest' });
  }, [p.error]);
  const footer = (
    <>
      {p.dots && (
        <div className="mr-auto flex items-center gap-1.5" aria-hidden="true">
          {p.tabs.map((t) => (
            <span
              key={t.value}
              className={
                'rounded-full transition-all duration-500 ' +
                (t.value === p.activeTab ? 'w-6 h-1.5 bg-brand-blue' : 'w-1.5 h-1.5 bg-slate-200')
              }
            />
          ))}
        </div>
      )}
      <SaveActions
        closeLabel="Cancel"
        onClose={p.onClose}
        saveLabel={p.saveLabel}
        saveIcon={p.saveIcon}
        onSave={p.onSave}
        saving={p.saving}
        blocked={p.blocked}
        closeClassName="border border-slate-200 bg-white text-slate-500 hover:bg-slate-100"
        padding="px-5 py-2.5"
      />
    </>
  );
  return (
    <Modal open onClose={p.onClose} title={p.title} subtitle={p.subtitle} icon={p.icon} width="max-w-xl" footer={footer}>
      <div role="tablist" className="mb-6 flex gap-1 rounded-xl border border-slate-200 bg-slate-50 p-1">
        {p.tabs.map((t) => {
          const on = t.value === p.activeTab;
          return (
            <Button
              variant="bare"
              key={t.value}
              role="tab"
              aria-selected={on}
              onClick={() => p.onTab(t.value)}
              className={DIALOG_TAB_BASE + (on ? TAB_ACTIVE : DIALOG_TAB_IDLE)}
            >
              <Icon name={t.icon} size={14} colour={on ? 'rgba(255, 255, 255, 1)' : 'inherit'} />
              <span className="uppercase tracking-widest">{t.label}</span>
            </Button>
          );
        })}
      </div>
      <div className="animate-fade-in space-y-6">{p.children}</div>
      {p.error && (
        <p
          ref={errorBox}
          role="alert"
          className="mt-6 break-words rounded-xl border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-700"
        >
          {p.error}
        </p>
      )}
    </Modal>
  );
}

/** A code text on a dark panel, as the dialogs' logic tabs show it. */
export function DialogCode({
  value,
  onChange,
  placeholder,
}: {
  value: string;
  onChange: (code: string) => void;
  placeholder: string;
}) {
  return (
    <Card look="dark" className="overflow-hidden">
      <TextArea
        look="bare"
        spellCheck={false}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="custom-scrollbar min-h-[300px] resize-none p-6 font-mono text-[11px] leading-relaxed text-slate-300"
      />
    </Card>
  );
}
