// The details view of a workshop record: hero card, metric tiles, a tabbed work area with a side
// column, and the bottom bar with Close and the save button (disabled while a save is pending or
// the page says the draft cannot be saved).
import type { ReactNode } from 'react';
import { Caption } from '../caption';
import { Card } from '../card';
import { Icon } from '../icon';
import { MetricTile } from '../metric_tile';
import { Tabs, type TabItem } from '../tabs';
import { TextArea } from '../text_field';
import { SaveActions } from './save_actions';

export interface DetailMetric {
  label: string;
  value: string;
  tone: string;
  caption: string;
  icon?: string;
}

export interface DetailsLayoutProps<T extends string> {
  hero: ReactNode;
  metrics: readonly DetailMetric[];
  tabs: ReadonlyArray<TabItem<T>>;
  activeTab: T;
  onTab: (tab: T) => void;
  work: ReactNode;
  side: ReactNode;
  barIcon: string;
  barText: string;
  saveLabel: string;
  onClose: () => void;
  onSave: () => void;
  saving: boolean;
  /** Why the draft cannot be saved now, or null. */
  blocked?: string | null;
  /** The last failed save's message. */
  saveError?: string | null;
}

export function DetailsLayout<T extends string>(p: DetailsLayoutProps<T>) {
  return (
    <div className="custom-scrollbar h-full overflow-y-auto bg-slate-50/50 p-8">
      <div className="mx-auto max-w-[72rem] space-y-8 animate-fade-in">
        {p.hero}
        <div className="grid grid-cols-1 gap-4 md:grid-cols-4">
          {p.metrics.map((m) => (
            <MetricTile key={m.label} label={m.label} value={m.value} tone={m.tone} caption={m.caption} icon={m.icon} />
          ))}
        </div>
        <div className="grid grid-cols-1 items-start gap-6 xl:grid-cols-[minmax(0,1fr)_280px]">
          <div className="min-w-0 space-y-8">
            <Tabs tabs={p.tabs} active={p.activeTab} onChange={p.onTab} />
            <div className="min-h-[400px]">{p.work}</div>
          </div>
          <div className="space-y-4 xl:sticky xl:top-6">{p.side}</div>
        </div>
        {p.saveError && (
          <p role="alert" className="break-words rounded-2xl border border-red-200 bg-red-50 px-6 py-4 text-sm text-red-700">
            {p.saveError}
          </p>
        )}
        <Card className="flex items-center justify-between px-8 py-6">
          <div className="flex items-center gap-2 text-slate-400">
            <Icon name={p.barIcon} size={18} colour="var(--color-brand-blue)" />
            <span className="text-[10px] font-bold uppercase tracking-widest">{p.barText}</span>
          </div>
          <div className="flex items-center gap-4">
            <SaveActions
              closeLabel="Close"
              onClose={p.onClose}
              saveLabel={p.saveLabel}
              saveIcon="save"
              onSave={p.onSave}
              saving={p.saving}
              blocked={p.blocked}
              closeClassName="bg-slate-100 text-slate-500 hover:bg-slate-200"
              padding="px-6 py-3"
            />
          </div>
        </Card>
      </div>
    </div>
  );
}

/** A white side card: a title, a heading and a list of lines. */
export function SidePanelCard({
  title,
  heading,
  icon,
  items,
}: {
  title: string;
  heading?: string;
  icon?: string;
  items: readonly string[];
}) {
  return (
    <Card className="space-y-4 p-5">
      <div>
        <div className="flex items-center gap-2">
          {icon && <Icon name={icon} size={16} colour="var(--color-brand-blue)" />}
          <Caption>{title}</Caption>
        </div>
        {heading !== undefined && <h3 className="mt-1 break-words text-lg font-black leading-snug text-slate-900">{heading}</h3>}
      </div>
      <ul className="space-y-3">
        {items.map((item, n) => (
          <li key={n} className="break-words text-sm leading-relaxed text-slate-500">
            {item}
          </li>
        ))}
      </ul>
    </Card>
  );
}

/** A details view's long text on a card under its caption: the instructions on white, code on
 *  the dark card in a monospaced face. The caption is also the field's name. */
export function DetailsText({
  caption,
  code = false,
  value,
  onValue,
  placeholder,
}: {
  caption: string;
  code?: boolean;
  value: string;
  onValue: (text: string) => void;
  placeholder: string;
}) {
  return (
    <Card look={code ? 'dark' : 'plain'} className="space-y-3 p-6">
      <Caption dark={code}>{caption}</Caption>
      <TextArea
        look={code ? 'bare' : 'plain'}
        size={code ? 'md' : 'lg'}
        aria-label={caption}
        spellCheck={false}
        value={value}
        onChange={(e) => onValue(e.target.value)}
        placeholder={placeholder}
        className={
          code
            ? 'custom-scrollbar min-h-[420px] resize-none font-mono text-xs leading-relaxed text-slate-300 placeholder:text-slate-600'
            : 'min-h-[420px] resize-y leading-relaxed'
        }
      />
    </Card>
  );
}
