// A read-out tile: label, value and an optional caption in one tone's colours.
import type { ReactNode } from 'react';
import { colour_for, TILE_TONES } from './colour_table';
import { Icon } from './icon';

export function MetricTile({
  label,
  value,
  caption,
  tone = 'slate',
  icon,
}: {
  label: string;
  value: ReactNode;
  caption?: string;
  tone?: string;
  icon?: string;
}) {
  return (
    <div data-tone={tone} className={'rounded-2xl border p-4 shadow-soft ' + colour_for(TILE_TONES, tone)}>
      <div className="flex items-center justify-between gap-2">
        <span className="text-[10px] font-black uppercase tracking-[0.18em] opacity-70">{label}</span>
        {icon && <Icon name={icon} size={16} />}
      </div>
      <div className="mt-3 break-words text-lg font-black">{value}</div>
      {caption && <p className="mt-2 text-xs leading-relaxed opacity-80">{caption}</p>}
    </div>
  );
}
