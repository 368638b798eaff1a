// The fields of a workshop's dialog and hero card: a large sunken field under its label, edited
// as a string. The page passes the value and what to do with a new one.
import type { ReactNode } from 'react';
import { Field, SelectField, TextField, type SelectFieldProps, type SelectOption, type TextFieldProps } from '../text_field';

interface Labelled {
  label: ReactNode;
  /** At the label's right end (a count, a hint). */
  aside?: ReactNode;
  value: string;
  onValue: (value: string) => void;
}

export function FormText({
  label,
  aside,
  value,
  onValue,
  problem = null,
  ...rest
}: Labelled & { problem?: string | null } & Omit<TextFieldProps, 'value' | 'onChange' | 'look' | 'size'>) {
  return (
    <Field label={label} aside={aside} problem={problem}>
      <TextField
        {...rest}
        look="sunken"
        size="lg"
        dir="auto"
        invalid={problem !== null}
        value={value}
        onChange={(e) => onValue(e.target.value)}
      />
    </Field>
  );
}

export function FormSelect({
  label,
  aside,
  value,
  onValue,
  options,
  ...rest
}: Labelled & { options: readonly SelectOption[] } & Omit<
    SelectFieldProps,
    'value' | 'onChange' | 'look' | 'size' | 'children' | 'options'
  >) {
  return (
    <Field label={label} aside={aside}>
      <SelectField {...rest} look="sunken" size="lg" options={options} value={value} onChange={(e) => onValue(e.target.value)} />
    </Field>
  );
}

/** One text field of a record's form, by the field's name. */
export interface FormTextSpec<F> {
  field: keyof F & string;
  label: string;
  placeholder?: string;
  className?: string;
  icon?: string;
  /** Shown while the field is null. */
  otherwise?: string;
}

/** A run of text fields over one form; each edit patches its own field. `problems`: why the
 *  program refused a field's value, shown under that field. */
export function FormTexts<F>({
  specs,
  form,
  onForm,
  problems = {},
}: {
  specs: ReadonlyArray<FormTextSpec<F>>;
  form: F;
  onForm: (patch: Partial<F>) => void;
  problems?: Partial<Record<keyof F & string, string | null>>;
}) {
  return (
    <>
      {specs.map(({ field, otherwise, ...look }) => (
        <FormText
          key={field}
          {...look}
          problem={problems[field] ?? null}
          value={String(form[field] ?? otherwise ?? '')}
          onValue={(text) => onForm({ [field]: text } as Partial<F>)}
        />
      ))}
    </>
  );
}
