// Pills: a label on a tone's colours. StatusBadge picks the tone from a status word through a
// tone table (run statuses unless told otherwise) and shows the word humanised.
import { colour_for, PILL_TONES, RUN_STATUS_TONES, type ColourTable } from './colour_table';
import { humanize_label } from './labels';

export const PILL_BASE =
  'inline-flex shrink-0 items-center whitespace-nowrap rounded-full border px-3 py-1 text-[10px] font-black uppercase tracking-[0.18em] ';

export function Badge({
  label,
  tone = 'slate',
  colours = PILL_TONES,
  className = '',
}: {
  label: string;
  tone?: string;
  colours?: ColourTable;
  className?: string;
}) {
  return <span className={`${PILL_BASE}${colour_for(colours, tone)} ${className}`.trim()}>{label}</span>;
}

export function StatusBadge({
  status,
  tones = RUN_STATUS_TONES,
  label,
}: {
  status: string;
  tones?: ColourTable;
  label?: string;
}) {
  const tone = colour_for(tones, status);
  return (
    <span data-status={status} data-tone={tone} className={PILL_BASE + colour_for(PILL_TONES, tone)}>
      {label ?? humanize_label(status)}
    </span>
  );
}
