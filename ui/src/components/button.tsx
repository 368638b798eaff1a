// Buttons of every page: one look per variant, an optional leading icon, and a busy state that
// shows a spinner and refuses clicks. A page's one-off control (a list row, a chip, a window
// control) takes the "bare" variant: its className is then the whole look, and it still gets
// the kit's defaults (type "button", busy, disabled). The "chip" variant is the small outlined
// pill of card actions: slate at rest, filled in its tone when selected. "glass" is a control on a
// dark toolbar.
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { Icon } from './icon';
import { Spinner } from './spinner';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'success' | 'dark' | 'glass' | 'ghost' | 'chip' | 'bare';

export const BUTTON_VARIANTS: Readonly<Record<ButtonVariant, string>> = {
  primary: 'bg-brand-blue text-white hover:bg-blue-500 shadow-md shadow-blue-100',
  secondary: 'bg-white text-slate-700 border border-slate-200 hover:bg-slate-50',
  danger: 'bg-red-600 text-white hover:bg-red-500 shadow-md shadow-red-100',
  success: 'bg-emerald-600 text-white hover:bg-emerald-500 shadow-md shadow-emerald-100',
  dark: 'bg-slate-900 text-white hover:bg-slate-800',
  glass: 'bg-white/10 text-white/70 hover:bg-white/15',
  ghost: 'bg-transparent text-slate-500 hover:bg-slate-100 hover:text-slate-700',
  chip: 'inline-flex items-center gap-1.5 rounded-full border px-3 py-1.5 text-[10px] font-black uppercase tracking-[0.16em] transition-colors disabled:cursor-not-allowed disabled:border-slate-200 disabled:bg-slate-100 disabled:text-slate-400',
  bare: '',
};

export type ChipTone = 'blue' | 'violet' | 'emerald';

// Whole class names, so the stylesheet build finds every one.
const CHIP_TONES: Readonly<Record<ChipTone, { rest: string; selected: string }>> = {
  blue: {
    rest: 'border-slate-200 bg-white text-slate-600 hover:border-blue-200 hover:text-blue-700',
    selected: 'border-blue-200 bg-blue-50 text-blue-700 hover:bg-blue-100',
  },
  violet: {
    rest: 'border-slate-200 bg-white text-slate-600 hover:border-violet-200 hover:text-violet-700',
    selected: 'border-violet-200 bg-violet-50 text-violet-700 hover:bg-violet-100',
  },
  emerald: {
    rest: 'border-slate-200 bg-white text-slate-600 hover:border-emerald-200 hover:text-emerald-700',
    selected: 'border-emerald-200 bg-emerald-50 text-emerald-700 hover:bg-emerald-100',
  },
};

const BASE =
  'inline-flex items-center justify-center rounded-lg font-bold transition-colors active:scale-[0.98] disabled:cursor-not-allowed disabled:opacity-50';

const SIZES = {
  sm: 'gap-1.5 px-3 py-1.5 text-xs',
  md: 'gap-2 px-4 py-2 text-sm',
} as const;

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: keyof typeof SIZES;
  icon?: string;
  busy?: boolean;
  /** Chips only: the colour of the hover and of the selected fill. */
  tone?: ChipTone;
  /** Chips only: drawn filled in the tone. */
  selected?: boolean;
  children?: ReactNode;
}

function look(variant: ButtonVariant, size: keyof typeof SIZES, tone: ChipTone, selected: boolean, className: string) {
  if (variant === 'bare') return className;
  if (variant === 'chip') return `${BUTTON_VARIANTS.chip} ${CHIP_TONES[tone][selected ? 'selected' : 'rest']} ${className}`;
  return `${BASE} ${SIZES[size]} ${BUTTON_VARIANTS[variant]} ${className}`;
}

export function Button({
  variant = 'secondary',
  size = 'md',
  icon,
  busy = false,
  tone = 'blue',
  selected = false,
  className = '',
  disabled,
  type = 'button',
  children,
  ...rest
}: ButtonProps) {
  return (
    <button
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={look(variant, size, tone, selected, className).trim()}
      {...rest}
    >
      {busy ? <Spinner size={size === 'sm' ? 12 : 14} /> : icon ? <Icon name={icon} size={size === 'sm' ? 15 : 16} /> : null}
      {children}
    </button>
  );
}

/** plain: the glyph alone; soft: on a grey square (a dialog's close); boxed: an outlined square
 *  beside a card's text, in slate or violet. */
export type IconButtonLook = 'plain' | 'soft' | 'boxed' | 'boxed-violet';

const ICON_BUTTON_LOOKS: Readonly<Record<IconButtonLook, string>> = {
  plain: 'rounded-lg p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-700',
  soft: 'h-8 w-8 shrink-0 rounded-xl bg-slate-50 text-slate-400 hover:bg-slate-100 hover:text-slate-600',
  boxed: 'h-8 w-8 shrink-0 rounded-lg border border-slate-200 bg-slate-50 text-slate-500 hover:border-red-200 hover:text-red-600',
  'boxed-violet': 'h-8 w-8 shrink-0 rounded-lg border border-violet-200 bg-white text-violet-600 hover:bg-violet-50',
};

/** A square button with one glyph; `label` is its accessible name and tooltip. */
export function IconButton({
  icon,
  label,
  size = 18,
  look = 'plain',
  className = '',
  type = 'button',
  ...rest
}: Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> & {
  icon: string;
  label: string;
  size?: number;
  look?: IconButtonLook;
}) {
  return (
    <button
      type={type}
      aria-label={label}
      title={label}
      className={`inline-flex items-center justify-center transition-colors disabled:opacity-50 ${ICON_BUTTON_LOOKS[look]} ${className}`.trim()}
      {...rest}
    >
      <Icon name={icon} size={size} />
    </button>
  );
}
