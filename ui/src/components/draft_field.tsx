// A text field saved as the user types, through its record's write queue (see useDraft).
import type { InputHTMLAttributes, TextareaHTMLAttributes } from 'react';
import { useDraft } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';

interface Common {
  queue: WriteQueue;
  field: string;
  /** The stored value; null shows empty. */
  stored: string | null;
  /** What an empty field stores (null for an optional column). */
  emptyAs?: string | null;
}

type DraftFieldProps =
  | (Common & { multiline?: false } & Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'>)
  | (Common & { multiline: true } & Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value' | 'onChange'>);

export function DraftField({ queue, field, stored, emptyAs = '', multiline, ...rest }: DraftFieldProps) {
  const [draft, save] = useDraft<string>(queue, field, stored ?? '', (text) => (text === '' ? emptyAs : text));
  if (multiline) {
    const props = rest as TextareaHTMLAttributes<HTMLTextAreaElement>;
    return <textarea {...props} data-field={field} value={draft} onChange={(e) => save(e.target.value)} />;
  }
  const props = rest as InputHTMLAttributes<HTMLInputElement>;
  return <input {...props} data-field={field} value={draft} onChange={(e) => save(e.target.value)} />;
}
