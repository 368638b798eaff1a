// A text field saved as the user types, through its record's write queue (see useDraft).
import { useDraft } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';
import { TextArea, TextField, type TextAreaProps, type TextFieldProps } from './text_field';

interface Common {
  queue: WriteQueue;
  field: string;
  /** The stored value; null shows empty. */
  stored: string | null;
  /** What an empty field stores (null for an optional column). */
  emptyAs?: string | null;
}

type DraftFieldProps =
  | (Common & { multiline?: false } & Omit<TextFieldProps, 'value' | 'onChange'>)
  | (Common & { multiline: true } & Omit<TextAreaProps, 'value' | 'onChange'>);

export function DraftField({ queue, field, stored, emptyAs = '', multiline, ...rest }: DraftFieldProps) {
  const [draft, save] = useDraft<string>(queue, field, stored ?? '', (text) => (text === '' ? emptyAs : text));
  if (multiline) {
    const props = rest as TextAreaProps;
    return <TextArea {...props} data-field={field} value={draft} onChange={(e) => save(e.target.value)} />;
  }
  const props = rest as TextFieldProps;
  return <TextField {...props} data-field={field} value={draft} onChange={(e) => save(e.target.value)} />;
}
