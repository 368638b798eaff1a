// A read-out tile: a label, a value and an optional caption in one tone's colours, with an icon
// or a badge (a status pill) in its corner. The small size is for a row of facts beside a form.
import type { ReactNode } from 'react';
import { colour_for, TILE_TONES } from './colour_table';
import { Icon } from './icon';

export function MetricTile({
  label,
  value,
  caption,
  tone = 'slate',
  icon,
  badge,
  mono = false,
  small = false,
}: {
  label: string;
  value: ReactNode;
  caption?: string;
  tone?: string;
  icon?: string;
  badge?: ReactNode;
  /** A path or an address, shown as code and broken anywhere. */
  mono?: boolean;
  small?: boolean;
}) {
  const colours = colour_for(TILE_TONES, tone);
  if (small) {
    return (
      <div data-metric-tile={label} data-tone={tone} className={'rounded-lg border px-3 py-2 ' + colours}>
        <div className="text-[10px] font-black uppercase tracking-[0.18em] opacity-70">{label}</div>
        <div data-tile-value="" className="truncate text-xs font-semibold">
          {value}
        </div>
      </div>
    );
  }
  return (
    <div data-metric-tile={label} data-tone={tone} className={'rounded-2xl border p-4 shadow-soft ' + colours}>
      <div className="flex items-center justify-between gap-2">
        <span className="text-[10px] font-black uppercase tracking-[0.18em] opacity-70">{label}</span>
        <span className="flex shrink-0 items-center gap-2">
          {badge}
          {icon && <Icon name={icon} size={16} />}
        </span>
      </div>
      <div data-tile-value="" className={mono ? 'mt-3 break-all font-mono text-xs' : 'mt-3 break-words text-base font-black'}>
        {value}
      </div>
      {caption && (
        <p data-tile-caption="" className="mt-2 text-xs leading-relaxed opacity-80">
          {caption}
        </p>
      )}
    </div>
  );
}
