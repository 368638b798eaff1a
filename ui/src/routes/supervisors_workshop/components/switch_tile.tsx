// A switch on a grey tile, with an icon and a line saying what it does.
import { IconTile } from '@/components/icon_tile';
import { Switch } from '@/components/switch';
import { Card } from '@/components/card';

const TILE_TONE = { orange: 'orange', blue: 'brand', plain: 'white' } as const;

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
  tone?: 'orange' | 'blue' | 'plain';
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
        <IconTile icon={icon} tone={TILE_TONE[tone]} size={compact ? 'sm' : 'md'} />
        <div className="min-w-0">
          <p className={`${compact ? 'text-[11px]' : 'text-xs'} font-black tracking-tight text-slate-900`}>{title}</p>
          <p className="text-[10px] font-bold text-slate-400">{caption}</p>
        </div>
      </div>
      <Switch checked={checked} onChange={onChange} label={title} />
    </Card>
  );
}
