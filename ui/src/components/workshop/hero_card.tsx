// The identity card at the top of a workshop's details view: icon tile, caption, the name and
// description inputs, the domain pill, the save-state badge and the status box; the page's own
// settings go below as children.
import type { ReactNode } from 'react';
import { Icon } from '../icon';
import { SaveStateBadge } from '../save_state_badge';

export interface HeroCardProps {
  icon: string;
  caption: string;
  name: string;
  onName: (name: string) => void;
  description: string;
  onDescription: (description: string) => void;
  descriptionPlaceholder: string;
  /** The domain pill; an input when the page edits the domain here. */
  domain: ReactNode;
  saveState: string;
  statusMessage: string;
  /** Pills beside the badge (counts). */
  pills?: ReactNode;
  children?: ReactNode;
}

export function HeroCard({
  icon,
  caption,
  name,
  onName,
  description,
  onDescription,
  descriptionPlaceholder,
  domain,
  saveState,
  statusMessage,
  pills,
  children,
}: HeroCardProps) {
  return (
    <section className="space-y-6 rounded-2xl border border-slate-200 bg-white p-8 shadow-soft animate-fade-in">
      <div className="flex flex-col gap-6 xl:flex-row xl:items-start xl:justify-between">
        <div className="flex min-w-0 flex-1 items-start gap-5">
          <div className="flex h-16 w-16 shrink-0 items-center justify-center rounded-2xl border border-blue-100 bg-blue-50 text-brand-blue shadow-sm">
            <Icon name={icon} size={30} />
          </div>
          <div className="min-w-0 flex-1 space-y-2">
            <p className="text-[10px] font-black uppercase tracking-widest text-slate-400">{caption}</p>
            <input
              aria-label="Name"
              value={name}
              onChange={(e) => onName(e.target.value)}
              className="w-full rounded-lg bg-transparent text-3xl font-black tracking-tight text-slate-900 outline-none focus:bg-slate-50"
            />
            <textarea
              aria-label="Description"
              rows={2}
              value={description}
              placeholder={descriptionPlaceholder}
              onChange={(e) => onDescription(e.target.value)}
              className="w-full resize-none rounded-lg bg-transparent text-sm leading-relaxed text-slate-500 outline-none placeholder:text-slate-300 focus:bg-slate-50"
            />
            <div className="flex flex-wrap items-center gap-2">{domain}</div>
          </div>
        </div>
        <div className="flex shrink-0 flex-wrap items-center gap-2">
          {pills}
          <SaveStateBadge state={saveState} dot />
        </div>
      </div>
      <div className="rounded-2xl border border-slate-200 bg-slate-50 p-4">
        <p className="text-[10px] font-black uppercase tracking-widest text-slate-400">Workbench Status</p>
        <p data-status-message="" className="mt-2 text-sm font-semibold text-slate-800">
          {statusMessage}
        </p>
      </div>
      {children}
    </section>
  );
}

/** A labelled control of a hero card's settings row. */
export function HeroField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="block space-y-2">
      <span className="block text-[10px] font-bold uppercase tracking-widest text-slate-400">{label}</span>
      {children}
    </label>
  );
}

export const HERO_INPUT =
  'w-full rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 text-sm font-semibold text-slate-700 outline-none placeholder:text-slate-300 focus:border-blue-400 focus:ring-2 focus:ring-brand-blue/20';

/** A small grey pill of counts or labels. */
export function HeroPill({ children }: { children: ReactNode }) {
  return (
    <span className="rounded-full border border-slate-200 bg-slate-50 px-3 py-1 text-[10px] font-black uppercase tracking-widest text-slate-500">
      {children}
    </span>
  );
}
