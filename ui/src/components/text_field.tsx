// The kit's form fields: a text input, a text area and a select, each in a look and a size, so a
// page picks a look instead of copying class strings. `invalid` marks a value the page refuses;
// `label` puts the field under a caption-sized label. Every field is named by its visible caption:
// `Field` is a <label> around it, and a caption that cannot be one (a row's title beside its
// control) names the fields inside `NamedBy`.
import {
  createContext,
  useContext,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from 'react';
import { caption_class } from './caption';
import { Icon } from './icon';

/** plain: white; sunken: grey, for fields inside a white card; bare: no box, the page styles the
 *  text (a ring still shows where the focus is, which a caret alone does not). */
export type FieldLook = 'plain' | 'sunken' | 'bare';
export type FieldSize = 'md' | 'lg';

export interface FieldStyle {
  look?: FieldLook;
  size?: FieldSize;
  invalid?: boolean;
  /** The field's width class; the whole row unless told. */
  width?: string;
  /** Room on the left for an icon. */
  iconRoom?: boolean;
  className?: string;
}

const SIZES: Record<FieldSize, { box: string; pad: string; iconPad: string }> = {
  md: { box: 'rounded-lg py-2', pad: 'px-3', iconPad: 'pl-9 pr-3' },
  lg: { box: 'rounded-xl py-3', pad: 'px-4', iconPad: 'pl-10 pr-4' },
};

const FILLS: Record<Exclude<FieldLook, 'bare'>, string> = { plain: 'bg-white', sunken: 'bg-slate-50' };

/** The classes of a field; ModelSelect and the fields below share them. */
export function field_class({
  look = 'plain',
  size = 'md',
  invalid = false,
  width = 'w-full',
  iconRoom = false,
  className = '',
}: FieldStyle): string {
  if (look === 'bare')
    return `${width} rounded-md bg-transparent outline-none focus:ring-2 focus:ring-blue-500 ${className}`.trim();
  const { box, pad, iconPad } = SIZES[size];
  const colours = invalid ? 'border-red-300 bg-red-50' : `border-slate-200 ${FILLS[look]}`;
  return [
    width,
    box,
    iconRoom ? iconPad : pad,
    'border',
    colours,
    'text-sm text-slate-700 outline-none placeholder:text-slate-300 focus:border-brand-blue focus:ring-2 focus:ring-blue-100',
    className,
  ]
    .join(' ')
    .trim();
}

function pick({ look, size, invalid, width, className }: FieldStyle) {
  return { look, size, invalid, width, className };
}

function withoutStyle<T extends FieldStyle>(props: T) {
  const { look: _l, size: _s, invalid: _i, width: _w, iconRoom: _r, className: _c, ...rest } = props;
  return rest;
}

const CaptionId = createContext<string | undefined>(undefined);

/** The kit's fields inside are named by the element with id `by` (the caption beside them). */
export function NamedBy({ by, children }: { by: string; children: ReactNode }) {
  return <CaptionId.Provider value={by}>{children}</CaptionId.Provider>;
}

/** The aria-labelledby a field takes from NamedBy, unless the page names it itself. */
export function useCaptionName(props: { 'aria-label'?: string; 'aria-labelledby'?: string }) {
  const by = useContext(CaptionId);
  return props['aria-label'] || props['aria-labelledby'] ? {} : { 'aria-labelledby': by };
}

export type TextFieldProps = FieldStyle & { icon?: string } & Omit<InputHTMLAttributes<HTMLInputElement>, 'size'>;

export function TextField(props: TextFieldProps) {
  const { icon, ...rest } = withoutStyle(props);
  const name = useCaptionName(props);
  const input = (
    <input
      {...name}
      {...rest}
      aria-invalid={props.invalid || undefined}
      className={field_class({ ...pick(props), iconRoom: icon !== undefined, width: icon ? 'w-full' : props.width })}
    />
  );
  if (!icon) return input;
  // The icon turns brand blue while the field has focus.
  return (
    <div className={`group relative ${props.width ?? 'w-full'}`}>
      <span className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400 group-focus-within:text-brand-blue">
        <Icon name={icon} size={props.size === 'lg' ? 18 : 16} />
      </span>
      {input}
    </div>
  );
}

export type TextAreaProps = FieldStyle & TextareaHTMLAttributes<HTMLTextAreaElement>;

export function TextArea(props: TextAreaProps) {
  const name = useCaptionName(props);
  return (
    <textarea {...name} {...withoutStyle(props)} aria-invalid={props.invalid || undefined} className={field_class(pick(props))} />
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export type SelectFieldProps = FieldStyle & {
  /** The choices, in order; without them the children are the options. */
  options?: readonly SelectOption[];
} & Omit<SelectHTMLAttributes<HTMLSelectElement>, 'size'>;

export function SelectField(props: SelectFieldProps) {
  const { options, children, ...rest } = withoutStyle(props);
  const name = useCaptionName(props);
  return (
    <select {...name} {...rest} aria-invalid={props.invalid || undefined} className={field_class(pick(props))}>
      {options
        ? options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))
        : children}
    </select>
  );
}

/** The caption-sized label of a field, or of a group of controls that is not one field. */
export function FieldLabel({ brand = false, children }: { brand?: boolean; children: ReactNode }) {
  return <span className={`block ${caption_class({ look: 'label', tone: brand ? 'brand' : 'soft' })}`}>{children}</span>;
}

/** A field under its label; `aside` sits at the label's right end (a count, a hint), `problem`
 *  under the field (why the page refuses its value). */
export function Field({
  label,
  aside,
  brand = false,
  tight = false,
  className = '',
  problem = null,
  children,
}: {
  label: ReactNode;
  aside?: ReactNode;
  /** The label in the brand colour, for the field the page wants noticed. */
  brand?: boolean;
  /** The label close above the field, in a dense form. */
  tight?: boolean;
  className?: string;
  problem?: string | null;
  children: ReactNode;
}) {
  return (
    <label className={`block ${tight ? 'space-y-1' : 'space-y-2'} ${className}`.trim()}>
      <span className="flex items-center justify-between gap-2">
        <FieldLabel brand={brand}>{label}</FieldLabel>
        {aside}
      </span>
      <CaptionId.Provider value={undefined}>{children}</CaptionId.Provider>
      {problem && (
        <span role="alert" className="block text-xs font-medium text-red-600">
          {problem}
        </span>
      )}
    </label>
  );
}
