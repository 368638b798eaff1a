// One record's card in a workshop grid: icon tile, domain pill and badges, name, description,
// model, and the edit and delete buttons beside the button that selects the card.
import type { ReactNode } from 'react';
import { Icon } from '../icon';
import { Button } from '../button';
import { ABOVE_CARD_SELECT, CardSelect } from '../card';

export interface WorkshopCardProps {
  icon: string;
  name: string;
  domain: string;
  description: string | null;
  noDescription: string;
  model: string;
  badges?: ReactNode;
  editTitle: string;
  deleteTitle: string;
  onSelect: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

export function WorkshopCard({
  icon,
  name,
  domain,
  description,
  noDescription,
  model,
  badges,
  editTitle,
  deleteTitle,
  onSelect,
  onEdit,
  onDelete,
}: WorkshopCardProps) {
  return (
    <div
      data-card={name}
      className="group relative flex h-[340px] cursor-pointer flex-col overflow-hidden rounded-[2.5rem] border border-slate-200 bg-white p-8 shadow-soft transition-all hover:-translate-y-1 hover:border-blue-200 hover:shadow-xl hover:shadow-blue-100/50"
    >
      <CardSelect label={name} onSelect={onSelect} corners="rounded-[2.5rem]" />
      <div className="pointer-events-none absolute -right-10 -top-10 h-32 w-32 rounded-full bg-brand-blue/5 blur-2xl group-hover:bg-brand-blue/10" />
      <div className="relative flex items-start justify-between gap-3">
        <div className="flex h-14 w-14 shrink-0 items-center justify-center rounded-2xl bg-slate-50 text-brand-blue transition-all group-hover:bg-brand-blue group-hover:text-white group-hover:shadow-lg group-hover:shadow-blue-200">
          <Icon name={icon} size={28} />
        </div>
        <div className="flex min-w-0 flex-col items-end gap-2">
          <span className="max-w-full truncate rounded-full border border-slate-200 px-3 py-1 text-[9px] font-black uppercase tracking-widest text-slate-500 group-hover:border-blue-200 group-hover:text-brand-blue">
            {domain}
          </span>
          <div className="flex items-center gap-1.5">{badges}</div>
        </div>
      </div>
      <h3 dir="auto" className="relative mt-6 truncate text-lg font-black text-slate-900 group-hover:text-brand-blue">
        {name}
      </h3>
      <p className="relative mt-2 line-clamp-3 flex-1 break-words text-sm leading-relaxed text-slate-500">
        {description ?? noDescription}
      </p>
      <div className="relative mt-4 flex items-center justify-between border-t border-slate-100 pt-4">
        <div className="flex min-w-0 items-center gap-2">
          <span className="relative flex h-2 w-2">
            <span className="absolute inline-flex h-full w-full rounded-full bg-brand-blue opacity-0 group-hover:animate-ping group-hover:opacity-60" />
            <span className="relative inline-flex h-2 w-2 rounded-full bg-brand-blue" />
          </span>
          <span className="truncate text-[10px] font-bold uppercase tracking-wider text-slate-400">{model}</span>
        </div>
        <div
          className={`${ABOVE_CARD_SELECT} flex translate-y-2 gap-2 opacity-0 transition-all group-hover:translate-y-0 group-hover:opacity-100 group-focus-within:translate-y-0 group-focus-within:opacity-100`}
        >
          <Button
            variant="bare"
            title={editTitle}
            aria-label={editTitle}
            onClick={onEdit}
            className="flex h-9 w-9 items-center justify-center rounded-xl bg-slate-50 text-slate-400 hover:bg-brand-blue hover:text-white"
          >
            <Icon name="edit" size={18} />
          </Button>
          <Button
            variant="bare"
            title={deleteTitle}
            aria-label={deleteTitle}
            onClick={onDelete}
            className="flex h-9 w-9 items-center justify-center rounded-xl bg-slate-50 text-slate-400 hover:bg-red-500 hover:text-white"
          >
            <Icon name="delete_sweep" size={18} />
          </Button>
        </div>
      </div>
    </div>
  );
}

/** A small upper-case badge of a card's badge row. */
export function CardBadge({ className, children }: { className: string; children: ReactNode }) {
  return (
    <span className={`rounded-md px-2 py-0.5 text-[9px] font-black uppercase tracking-widest ${className}`}>{children}</span>
  );
}
