// The box a page groups its content in. The kit owns its look (corners, border, fill, shadow);
// the page adds padding and layout through className.
import type { HTMLAttributes } from 'react';
import { Button } from './button';

/** plain: white with the soft shadow; flat: white, no shadow (a box inside a panel); sunken: grey,
 *  inside a white card; shaded: a grey-to-white wash for a panel of boxes; fresh: the emerald
 *  wash of what the next task takes along; dashed: an empty state; dark: code; picked: the
 *  selected card of a list; info, danger, warning and violet: a notice in that colour, or a
 *  linked or active card (the page sets the text colour). */
export type CardLook =
  'plain' | 'flat' | 'sunken' | 'shaded' | 'fresh' | 'dashed' | 'dark' | 'picked' | 'info' | 'danger' | 'warning' | 'violet';

// Whole class names, so the stylesheet build finds every one.
export const CARD_LOOKS: Readonly<Record<CardLook, string>> = {
  plain: 'border-slate-200 bg-white shadow-soft',
  flat: 'border-slate-200 bg-white',
  sunken: 'border-slate-200 bg-slate-50',
  shaded: 'border-slate-200 bg-gradient-to-br from-slate-50 to-white shadow-sm',
  fresh: 'border-emerald-200 bg-gradient-to-br from-emerald-50 via-white to-blue-50 shadow-sm',
  dashed: 'border-dashed border-slate-300 bg-white',
  dark: 'border-slate-800 bg-slate-900 shadow-xl',
  info: 'border-blue-200 bg-blue-50',
  picked: 'border-blue-400 bg-blue-50',
  danger: 'border-red-200 bg-red-50',
  warning: 'border-amber-200 bg-amber-50',
  violet: 'border-violet-200 bg-violet-50',
};

export function card_class({
  look = 'plain',
  large = false,
  small = false,
}: {
  look?: CardLook;
  large?: boolean;
  small?: boolean;
}) {
  const corners = large ? 'rounded-3xl' : small ? 'rounded-xl' : 'rounded-2xl';
  return `${corners} border ${CARD_LOOKS[look]}`;
}

export function Card({
  look = 'plain',
  large = false,
  small = false,
  as: Tag = 'div',
  className = '',
  ...rest
}: {
  look?: CardLook;
  /** The page's main panels take the larger corners. */
  large?: boolean;
  /** A box inside a panel, or a list's row, takes the smaller corners. */
  small?: boolean;
  as?: 'div' | 'section' | 'aside' | 'p' | 'pre' | 'a' | 'footer';
} & HTMLAttributes<HTMLElement> & { href?: string; target?: string; rel?: string }) {
  return <Tag {...rest} className={`${card_class({ look, large, small })} ${className}`.trim()} />;
}

/** Lifts a card's own controls (Edit, Delete) above its CardSelect. */
export const ABOVE_CARD_SELECT = 'relative z-[2]';

/**
 * The select target of a card that selects on a click anywhere in it: one button laid over the
 * whole card (which is `relative`), named by the record, beside the card's own controls rather
 * than around them. `corners` follows the card's, for the focus outline; `pressed` marks the
 * picked card of a list that keeps it in view.
 */
export function CardSelect({
  label,
  onSelect,
  corners,
  pressed,
}: {
  label: string;
  onSelect: () => void;
  corners: string;
  pressed?: boolean;
}) {
  return (
    <Button
      variant="bare"
      aria-label={label}
      aria-pressed={pressed}
      onClick={onSelect}
      className={`absolute inset-0 z-[1] cursor-pointer ${corners}`}
    />
  );
}
