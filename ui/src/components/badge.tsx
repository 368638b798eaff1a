// Pills: a label on a tone's colours. StatusBadge picks the tone from a status word through a
// tone table (run statuses unless told otherwise) and shows the word humanised. The small size
// is for counts beside a heading.
import type { ReactNode } from 'react';
import { colour_for, PILL_TONES, RUN_STATUS_TONES, type ColourTable } from './colour_table';
import { humanize_label } from './labels';

/** The classes of a pill; SaveStateBadge shares them. */
export function pill_class(colours: string, small = false): string {
  const size = small ? 'px-2 py-0.5' : 'px-3 py-1';
  return `inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded-full border ${size} text-[10px] font-black uppercase tracking-[0.18em] ${colours}`;
}

export function Badge({
  label,
  tone = 'slate',
  colours = PILL_TONES,
  small = false,
  data,
}: {
  label: ReactNode;
  tone?: string;
  colours?: ColourTable;
  small?: boolean;
  /** A name for tests and styles: data-badge. */
  data?: string;
}) {
  return (
    <span data-badge={data} data-tone={tone} className={pill_class(colour_for(colours, tone), small)}>
      {label}
    </span>
  );
}

export function StatusBadge({
  status,
  tones = RUN_STATUS_TONES,
  label,
  small = false,
}: {
  status: string;
  tones?: ColourTable;
  label?: string;
  small?: boolean;
}) {
  const tone = colour_for(tones, status);
  return (
    <span data-status={status} data-tone={tone} className={pill_class(colour_for(PILL_TONES, tone), small)}>
      {label ?? humanize_label(status)}
    </span>
  );
}
