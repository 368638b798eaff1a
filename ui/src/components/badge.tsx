// Pills: a label on a tone's colours. StatusBadge picks the tone from a status word through a
// tone table (run statuses unless told otherwise) and shows the word humanised. The small size
// is for counts beside a heading; the "text" look keeps a name's own case (a file, a tool).
import type { HTMLAttributes, ReactNode } from 'react';
import { colour_for, PILL_TONES, RUN_STATUS_TONES, type ColourTable } from './colour_table';
import { humanize_label } from './labels';

export type PillLook = 'caps' | 'text';

const PILL_TYPE: Readonly<Record<PillLook, string>> = {
  caps: 'text-[10px] font-black uppercase tracking-[0.18em]',
  text: 'text-xs',
};

/** The classes of a pill; SaveStateBadge shares them. */
export function pill_class(colours: string, small = false, look: PillLook = 'caps'): string {
  const size = small ? 'px-2 py-0.5' : 'px-3 py-1';
  return `inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded-full border ${size} ${PILL_TYPE[look]} ${colours}`;
}

/** A name the page's tests and styles find the pill by; never a look. */
const named = (classes: string, name?: string) => (name ? `${name} ${classes}` : classes);

export function Badge({
  label,
  tone = 'slate',
  colours = PILL_TONES,
  small = false,
  look = 'caps',
  data,
  name,
  ...rest
}: {
  label: ReactNode;
  tone?: string;
  colours?: ColourTable;
  small?: boolean;
  look?: PillLook;
  /** A name for tests and styles: data-badge. */
  data?: string;
  /** A class name for tests and styles. */
  name?: string;
} & Omit<HTMLAttributes<HTMLSpanElement>, 'className' | 'children'>) {
  return (
    <span
      {...rest}
      data-badge={data}
      data-tone={tone}
      className={named(pill_class(colour_for(colours, tone), small, look), name)}
    >
      {label}
    </span>
  );
}

export function StatusBadge({
  status,
  tones = RUN_STATUS_TONES,
  label,
  small = false,
  name,
}: {
  status: string;
  tones?: ColourTable;
  label?: string;
  small?: boolean;
  /** A class name for tests and styles. */
  name?: string;
}) {
  const tone = colour_for(tones, status);
  return (
    <span data-status={status} data-tone={tone} className={named(pill_class(colour_for(PILL_TONES, tone), small), name)}>
      {label ?? humanize_label(status)}
    </span>
  );
}
