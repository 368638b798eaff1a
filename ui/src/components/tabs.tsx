// A row of tab buttons of equal width over one value; the page renders the active tab's child.
import { Icon } from './icon';

export interface TabItem<T extends string> {
  value: T;
  label: string;
  icon?: string;
}

export const TAB_BASE = 'flex-1 flex items-center justify-center gap-2 px-4 py-2 rounded-lg text-xs font-bold transition-all ';
export const TAB_ACTIVE = 'bg-brand-blue text-white shadow-md shadow-blue-100';
export const TAB_IDLE = 'text-slate-400 hover:text-slate-600 hover:bg-slate-50';

export function Tabs<T extends string>({
  tabs,
  active,
  onChange,
  className = '',
}: {
  tabs: ReadonlyArray<TabItem<T>>;
  active: T;
  onChange: (value: T) => void;
  className?: string;
}) {
  return (
    <div role="tablist" className={`flex gap-1 rounded-xl border border-slate-200 bg-white p-1 shadow-soft ${className}`.trim()}>
      {tabs.map((tab) => {
        const on = tab.value === active;
        return (
          <button
            key={tab.value}
            type="button"
            role="tab"
            aria-selected={on}
            className={TAB_BASE + (on ? TAB_ACTIVE : TAB_IDLE)}
            onClick={() => onChange(tab.value)}
          >
            {tab.icon && <Icon name={tab.icon} size={16} colour={on ? 'rgba(255, 255, 255, 1)' : 'rgba(0, 0, 0, 0.54)'} />}
            <span className="uppercase tracking-wider">{tab.label}</span>
          </button>
        );
      })}
    </div>
  );
}
