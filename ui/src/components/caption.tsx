// The small upper-case line that names what follows it: a panel's heading, a value, a list.
import type { HTMLAttributes } from 'react';

export function Caption({
  as: Tag = 'p',
  dark = false,
  className = '',
  ...rest
}: {
  as?: 'p' | 'span' | 'h2' | 'h3';
  /** On a dark card. */
  dark?: boolean;
} & HTMLAttributes<HTMLElement>) {
  const colour = dark ? 'text-slate-500' : 'text-slate-400';
  return <Tag {...rest} className={`text-[10px] font-black uppercase tracking-[0.2em] ${colour} ${className}`.trim()} />;
}
