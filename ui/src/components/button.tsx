// Buttons of every page: one look per variant, an optional leading icon, and a busy state that
// shows a spinner and refuses clicks. A page's one-off control (a list row, a chip, a window
// control) takes the "bare" variant: its className is then the whole look, and it still gets
// the kit's defaults (type "button", busy, disabled).
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { Icon } from './icon';
import { Spinner } from './spinner';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'success' | 'dark' | 'ghost' | 'bare';

export const BUTTON_VARIANTS: Readonly<Record<ButtonVariant, string>> = {
  primary: 'bg-brand-blue text-white hover:bg-blue-500 shadow-md shadow-blue-100',
  secondary: 'bg-white text-slate-700 border border-slate-200 hover:bg-slate-50',
  danger: 'bg-red-600 text-white hover:bg-red-500 shadow-md shadow-red-100',
  success: 'bg-emerald-600 text-white hover:bg-emerald-500 shadow-md shadow-emerald-100',
  dark: 'bg-slate-900 text-white hover:bg-slate-800',
  ghost: 'bg-transparent text-slate-500 hover:bg-slate-100 hover:text-slate-700',
  bare: '',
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
  children?: ReactNode;
}

export function Button({
  variant = 'secondary',
  size = 'md',
  icon,
  busy = false,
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
      className={(variant === 'bare' ? className : `${BASE} ${SIZES[size]} ${BUTTON_VARIANTS[variant]} ${className}`).trim()}
      {...rest}
    >
      {busy ? <Spinner size={size === 'sm' ? 12 : 14} /> : icon ? <Icon name={icon} size={size === 'sm' ? 15 : 16} /> : null}
      {children}
    </button>
  );
}

/** A square button with one glyph; `label` is its accessible name and tooltip. */
export function IconButton({
  icon,
  label,
  size = 18,
  className = '',
  type = 'button',
  ...rest
}: Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> & { icon: string; label: string; size?: number }) {
  return (
    <button
      type={type}
      aria-label={label}
      title={label}
      className={`inline-flex items-center justify-center rounded-lg p-1.5 text-slate-500 transition-colors hover:bg-slate-100 hover:text-slate-700 disabled:opacity-50 ${className}`.trim()}
      {...rest}
    >
      <Icon name={icon} size={size} />
    </button>
  );
}
