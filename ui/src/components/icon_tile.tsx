// An icon on a small rounded tile: beside a switch, at the head of a card, over an empty state.
import { Icon } from './icon';

export type IconTileTone = 'orange' | 'brand' | 'white' | 'blue' | 'blank';
export type IconTileSize = 'sm' | 'md' | 'lg' | 'xl';

// Whole class names, so the stylesheet build finds every one.
export const ICON_TILE_TONES: Readonly<Record<IconTileTone, string>> = {
  orange: 'border-orange-100 bg-orange-50 text-orange-500',
  brand: 'border-brand-blue/10 bg-brand-blue/5 text-brand-blue',
  white: 'border-white bg-white text-brand-blue',
  blue: 'border-blue-100 bg-blue-50 text-brand-blue shadow-sm',
  /** A placeholder's: grey glyph on white. */
  blank: 'border-slate-100 bg-white text-slate-300 shadow-sm',
};

const SIZES: Readonly<Record<IconTileSize, { box: string; glyph: number }>> = {
  sm: { box: 'h-8 w-8 rounded-xl', glyph: 16 },
  md: { box: 'h-9 w-9 rounded-xl', glyph: 16 },
  lg: { box: 'h-14 w-14 rounded-2xl', glyph: 28 },
  xl: { box: 'h-16 w-16 rounded-2xl', glyph: 30 },
};

export function IconTile({ icon, tone = 'white', size = 'md' }: { icon: string; tone?: IconTileTone; size?: IconTileSize }) {
  const { box, glyph } = SIZES[size];
  return (
    <div data-icon-tile={icon} className={`flex shrink-0 items-center justify-center border ${box} ${ICON_TILE_TONES[tone]}`}>
      <Icon name={icon} size={glyph} />
    </div>
  );
}
