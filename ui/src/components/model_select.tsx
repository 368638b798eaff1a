// The model select. Its options are the installed models; a stored model that is not among them
// (removed from the model server, or the list not loaded yet) still shows as the selected value,
// marked, instead of the select silently showing another model.
import type { SelectHTMLAttributes } from 'react';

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
  className = '',
  ...rest
}: { models: readonly string[] | undefined; value: string; onChange: (model: string) => void } & Omit<
  SelectHTMLAttributes<HTMLSelectElement>,
  'value' | 'onChange'
>) {
  const options = model_options(models, value);
  return (
    <select
      {...rest}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className={`rounded-lg border border-slate-200 bg-white px-3 py-2 text-sm text-slate-700 outline-none focus:border-brand-blue focus:ring-2 focus:ring-blue-100 ${className}`.trim()}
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
