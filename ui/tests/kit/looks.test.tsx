// The kit's looks: every variant of a caption, card, pill, icon button and icon tile carries one
// class per property (which of two wins is the stylesheet's order, not the class list's), and
// the pieces pages lean on behave as the pages expect.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { Badge, pill_class, StatusBadge } from '@/components/badge';
import { BUTTON_VARIANTS, IconButton, type IconButtonLook } from '@/components/button';
import {
  Caption,
  caption_class,
  CAPTION_LOOKS,
  CAPTION_TONES,
  type CaptionLook,
  type CaptionSize,
  type CaptionTone,
} from '@/components/caption';
import { card_class, CARD_LOOKS, type CardLook } from '@/components/card';
import { colour_for, PILL_TONES } from '@/components/colour_table';
import { IconTile, ICON_TILE_TONES, type IconTileSize, type IconTileTone } from '@/components/icon_tile';

afterEach(cleanup);

const FAMILIES = {
  'font size': /^text-(\[\d+px\]|xs|sm|base|lg)$/,
  weight: /^font-(black|bold|semibold|medium|normal)$/,
  tracking: /^tracking-/,
  'text colour': /^text-(slate|white|brand|violet|red|emerald|blue|orange|amber)(-|\/|$)/,
  corners: /^rounded-/,
  'border colour': /^border-(?!dashed$)[a-z]+(-[a-z]+)?(-\d+)?(\/\d+)?$/,
  fill: /^bg-/,
} as const;
type Family = keyof typeof FAMILIES;

/** How many classes of each family the class string holds. */
function count(classes: string): Record<Family, number> {
  const list = classes.split(/\s+/).filter(Boolean);
  return Object.fromEntries(Object.entries(FAMILIES).map(([f, re]) => [f, list.filter((c) => re.test(c)).length])) as Record<
    Family,
    number
  >;
}

const keys = <T extends string>(record: Readonly<Record<T, unknown>>) => Object.keys(record) as T[];

describe('one class per property', () => {
  const captions = keys(CAPTION_LOOKS).flatMap((look: CaptionLook) =>
    (['xs', 'sm', 'md', undefined] as Array<CaptionSize | undefined>).flatMap((size) =>
      keys(CAPTION_TONES).map((tone: CaptionTone) => [`${look} ${size ?? 'default'} ${tone}`, { look, size, tone }] as const),
    ),
  );
  it.each(captions)('caption %s', (_name, style) => {
    const found = count(caption_class(style));
    expect(found).toMatchObject({ 'font size': 1, weight: 1, tracking: 1, 'text colour': style.tone === 'inherit' ? 0 : 1 });
  });

  const cards = keys(CARD_LOOKS).flatMap((look: CardLook) =>
    [{}, { small: true }, { large: true }].map(
      (corners) => [`${look} ${Object.keys(corners)[0] ?? 'medium'}`, { look, ...corners }] as const,
    ),
  );
  it.each(cards)('card %s', (_name, style) => {
    expect(count(card_class(style))).toMatchObject({ corners: 1, 'border colour': 1, fill: 1 });
  });

  const pills = (['caps', 'text'] as const).flatMap((look) =>
    [false, true].map((small) => [`${look}${small ? ' small' : ''}`, look, small] as const),
  );
  it.each(pills)('pill %s', (_name, look, small) => {
    const found = count(pill_class(colour_for(PILL_TONES, 'blue'), small, look));
    expect(found).toMatchObject({ 'font size': 1, 'text colour': 1, 'border colour': 1, fill: 1, corners: 1 });
    expect([found.weight, found.tracking]).toEqual(look === 'caps' ? [1, 1] : [0, 0]);
  });

  it.each(['plain', 'soft', 'boxed', 'boxed-violet'] as IconButtonLook[])('icon button %s', (look) => {
    render(<IconButton icon="close" label="Close" look={look} />);
    const found = count(screen.getByRole('button', { name: 'Close' }).className);
    expect(found.corners).toBe(1);
    expect(found['text colour']).toBe(1);
    expect(found.fill).toBeLessThanOrEqual(1);
  });

  const tiles = keys(ICON_TILE_TONES).flatMap((tone: IconTileTone) =>
    (['sm', 'md', 'lg', 'xl'] as IconTileSize[]).map((size) => [`${tone} ${size}`, tone, size] as const),
  );
  it.each(tiles)('icon tile %s', (_name, tone, size) => {
    const { container } = render(<IconTile icon="hub" tone={tone} size={size} />);
    expect(count((container.firstChild as HTMLElement).className)).toMatchObject({
      corners: 1,
      'border colour': 1,
      fill: 1,
      'text colour': 1,
    });
  });

  it('the glass button', () => {
    expect(count(BUTTON_VARIANTS.glass)).toMatchObject({ fill: 1, 'text colour': 1 });
  });
});

describe('what pages rely on', () => {
  it('a caption left as it was keeps the eyebrow look, and dark is the muted tone', () => {
    const { rerender } = render(<Caption>Fields</Caption>);
    expect(screen.getByText('Fields').className).toBe('text-[10px] font-black tracking-[0.2em] uppercase text-slate-400');
    rerender(<Caption dark>Fields</Caption>);
    expect(screen.getByText('Fields').className).toContain('text-slate-500');
  });

  it('a pill of the text look keeps the name as written', () => {
    render(<Badge label="report.PDF" look="text" />);
    expect(screen.getByText('report.PDF').className.split(' ')).not.toContain('uppercase');
  });

  it('pills carry the name and data attributes the page finds them by', () => {
    render(
      <>
        <Badge label="Tab" name="session-tab" data-session="artifact:1" data-active="true" />
        <StatusBadge status="done" name="work-item-status" />
      </>,
    );
    const tab = screen.getByText('Tab');
    expect(tab.classList.contains('session-tab')).toBe(true);
    expect([tab.dataset.session, tab.dataset.active]).toEqual(['artifact:1', 'true']);
    expect(screen.getByText('Done').classList.contains('work-item-status')).toBe(true);
  });
});
