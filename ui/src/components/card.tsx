// The box a page groups its content in. The kit owns its look (corners, border, fill, shadow);
// the page adds padding and layout through className.
import type { HTMLAttributes } from 'react';

export type CardLook = 'plain' | 'sunken' | 'dashed' | 'dark';

const CARD_LOOKS: Record<CardLook, string> = {
  plain: 'border-slate-200 bg-white shadow-soft',
  sunken: 'border-slate-200 bg-slate-50',
  dashed: 'border-dashed border-slate-300 bg-white',
  dark: 'border-slate-800 bg-slate-900 shadow-xl',
};

export function Card({
  look = 'plain',
  large = false,
  as: Tag = 'div',
  className = '',
  ...rest
}: {
  look?: CardLook;
  /** The page's main panels take the larger corners. */
  large?: boolean;
  as?: 'div' | 'section' | 'aside';
} & HTMLAttributes<HTMLElement>) {
  const corners = large ? 'rounded-3xl' : 'rounded-2xl';
  return <Tag {...rest} className={`${corners} border ${CARD_LOOKS[look]} ${className}`.trim()} />;
}
