// The model select. Its options are the installed models; a stored model that is not among them
// (removed from the model server, or the list not loaded yet) still shows as the selected value,
// marked, instead of the select silently showing another model.
import type { SelectHTMLAttributes } from 'react';
import { field_class, useCaptionName, type FieldStyle } from './text_field';

export interface ModelOption {
  value: string;
  label: string;
  missing?: boolean;
}

export const MISSING_SUFFIX = ' (not installed)';
export const LOADING_LABEL = 'loading...';

/** `models` undefined: the list has not loaded. */
export function model_options(models: readonly string[] | undefined, value: string): ModelOption[] {
  const options: ModelOption[] = (models ?? []).map((name) => ({ value: name, label: name }));
  const listed = options.some((o) => o.value === value);
  if (value !== '' && !listed) {
    options.unshift({ value, label: models === undefined ? value : value + MISSING_SUFFIX, missing: models !== undefined });
  }
  if (value === '') options.unshift({ value: '', label: models === undefined ? LOADING_LABEL : 'Choose a model' });
  return options;
}

export function ModelSelect({
  models,
  value,
  onChange,
  look,
  size,
  width = 'w-auto',
  className,
  ...rest
}: { models: readonly string[] | undefined; value: string; onChange: (model: string) => void } & Omit<
  FieldStyle,
  'invalid' | 'iconRoom'
> &
  Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'onChange' | 'size'>) {
  const options = model_options(models, value);
  const name = useCaptionName(rest);
  return (
    <select
      {...name}
      {...rest}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className={field_class({ look, size, width, className })}
    >
      {options.map((option) => (
        <option
          key={option.value}
          value={option.value}
          disabled={option.value === ''}
          data-missing={option.missing ? '' : undefined}
        >
          {option.label}
        </option>
      ))}
    </select>
  );
}
