// Asks before an action drops edits that are not saved: "Keep editing" or "Discard".
import type { ReactNode } from 'react';
import { Button } from './button';
import { Icon } from './icon';
import { Modal } from './modal';

export function DiscardDialog({
  open,
  title,
  onKeep,
  onDiscard,
  children,
}: {
  open: boolean;
  title: string;
  onKeep: () => void;
  onDiscard: () => void;
  children: ReactNode;
}) {
  return (
    <Modal
      open={open}
      onClose={onKeep}
      title={title}
      icon="warning"
      width="max-w-md"
      footer={
        <div className="flex justify-end gap-2">
          <Button onClick={onKeep}>Keep editing</Button>
          <Button variant="danger" onClick={onDiscard}>
            Discard
          </Button>
        </div>
      }
    >
      <p className="px-8 pb-4 text-sm text-slate-600">{children}</p>
    </Modal>
  );
}

/** The footer of the workshop pages; `extra` follows the two links. */
export function SecureFooter({ extra }: { extra?: ReactNode }) {
  return (
    <footer className="mt-auto flex items-center justify-between border-t border-slate-200 pt-4 text-xs text-slate-400">
      <span className="flex items-center gap-1">
        <Icon name="verified_user" size={14} /> Secure Local Environment • v{__KELVARIN_VERSION__}
      </span>
      <span className="flex items-center gap-4">
        <a href="#">Documentation</a>
        <a href="#">Privacy Policy</a>
        {extra}
      </span>
    </footer>
  );
}
