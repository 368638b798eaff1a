// The head of one of the page's sections: an icon tile in the section's colours, its title and
// one line under it; `children` go at the right end.
import type { ReactNode } from 'react';
import { Icon } from '@/components/icon';

export function SectionHead({
  icon,
  tone,
  title,
  line,
  children,
}: {
  icon: string;
  tone: string;
  title: string;
  line: string;
  children?: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-center gap-4">
      <span className={'flex h-11 w-11 items-center justify-center rounded-2xl ' + tone}>
        <Icon name={icon} size={24} />
      </span>
      <div className="min-w-0 flex-1">
        <h2 className="text-xl font-black text-slate-900">{title}</h2>
        <p className="text-sm text-slate-500">{line}</p>
      </div>
      {children}
    </div>
  );
}
