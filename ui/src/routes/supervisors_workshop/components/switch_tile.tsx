// A switch on a grey tile, with an icon and a line saying what it does.
import { Icon } from '@/components/icon';
import { Switch } from '@/components/switch';
import { Card } from '@/components/card';

const ICON_TONES = {
  orange: 'bg-orange-50 border-orange-100 text-orange-500',
  blue: 'bg-brand-blue/5 border-brand-blue/10 text-brand-blue',
  plain: 'bg-white border-white text-brand-blue',
} as const;

export function SwitchTile({
  icon,
  tone = 'plain',
  title,
  caption,
  checked,
  onChange,
  compact = false,
}: {
  icon: string;
  tone?: keyof typeof ICON_TONES;
  title: string;
  caption: string;
  checked: boolean;
  onChange: (v: boolean) => void;
  /** Two side by side in a narrow column. */
  compact?: boolean;
}) {
  return (
    <Card look="sunken" className={`flex items-center justify-between gap-3 ${compact ? 'p-3' : 'p-4'}`}>
      <div className="flex min-w-0 items-center gap-3">
        <div
          className={`flex shrink-0 items-center justify-center rounded-xl border ${compact ? 'h-8 w-8' : 'h-9 w-9'} ${ICON_TONES[tone]}`}
        >
          <Icon name={icon} size={16} />
        </div>
        <div className="min-w-0">
          <p className={`${compact ? 'text-[11px]' : 'text-xs'} font-black tracking-tight text-slate-900`}>{title}</p>
          <p className="text-[10px] font-bold text-slate-400">{caption}</p>
        </div>
      </div>
      <Switch checked={checked} onChange={onChange} label={title} />
    </Card>
  );
}
