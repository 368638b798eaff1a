// A text input with an icon inside its left edge; the icon turns brand blue while it has focus.
import type { InputHTMLAttributes } from 'react';
import { Icon } from '../icon';

export function IconInput({
  icon,
  iconSize = 16,
  className = '',
  ...rest
}: { icon: string; iconSize?: number } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <div className="group relative">
      <span className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400 group-focus-within:text-brand-blue">
        <Icon name={icon} size={iconSize} />
      </span>
      <input {...rest} className={`${className} pl-10`} />
    </div>
  );
}
