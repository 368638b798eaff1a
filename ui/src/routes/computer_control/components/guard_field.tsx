// A policy field under its label, with a line of help beneath.
import type { ReactNode } from 'react';
import { Field } from '@/components/text_field';

export function GuardField({ label, help, children }: { label: string; help: ReactNode; children: ReactNode }) {
  return (
    <Field label={label}>
      {children}
      <span className="block text-xs text-slate-400">{help}</span>
    </Field>
  );
}
