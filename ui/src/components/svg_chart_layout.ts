// The arithmetic of laying a chart's texts out again for the width it is shown at: wrapping and
// shortening, how many category names fit and which way they run, how far to thin a column of
// axis values. Widths come from a measure the caller gives (the page's own text metrics).

/** The width of a text at the size in question. */
export type Measure = (text: string) => number;

export const ELLIPSIS = '\u2026';

/** The longest start of `text` that fits in `max` with an ellipsis after it. */
export function shorten(text: string, max: number, measure: Measure): string {
  if (measure(text) <= max) return text;
  const chars = [...text];
  let low = 0;
  let high = chars.length;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (measure(chars.slice(0, mid).join('').trimEnd() + ELLIPSIS) <= max) low = mid;
    else high = mid - 1;
  }
  return chars.slice(0, low).join('').trimEnd() + ELLIPSIS;
}

export interface Wrapped {
  lines: string[];
  /** Some of the text was left out to keep within `max_lines`. */
  shortened: boolean;
}

/** Breaks `text` at blanks into lines no wider than `max` where a word allows it. With
 *  `shorten_to` set, the text is kept to that many lines, the last one ending in an ellipsis. */
export function wrap_words(text: string, max: number, measure: Measure, shorten_to?: number): Wrapped {
  const words = text.split(/\s+/).filter((w) => w !== '');
  const lines: string[] = [];
  for (const word of words) {
    const last = lines.at(-1);
    if (last !== undefined && measure(`${last} ${word}`) <= max) lines[lines.length - 1] = `${last} ${word}`;
    else lines.push(word);
  }
  if (lines.length === 0) lines.push('');
  if (shorten_to === undefined) return { lines, shortened: false };
  const kept = lines.slice(0, shorten_to);
  const cut = lines.length > shorten_to;
  const last = cut ? lines.slice(shorten_to - 1).join(' ') + ELLIPSIS : kept.at(-1)!;
  const end = shorten(last, max, measure);
  kept[kept.length - 1] = end;
  const shortened = cut || end !== last || kept.some((l) => measure(l) > max);
  return { lines: kept.map((l) => (measure(l) > max ? shorten(l, max, measure) : l)), shortened };
}

export interface CategoryPlan {
  /** Every `step`-th name is shown, the first one included. */
  step: number;
  /** Names run upwards (turned a quarter) instead of across. */
  upright: boolean;
  /** Upright names in two bands, every other one in the lower band, each band with twice the room. */
  bands: 1 | 2;
  /** The lines of each shown name (one line when upright); empty for a name not shown. */
  lines: string[][];
  /** Across: the most lines of a shown name; upright: the longest shown name. */
  extent: number;
}

/**
 * The names of a category axis, each `slot` apart: across, wrapped into at most `max_lines`
 * lines no wider than the room they have; else upright when a name's thickness (its font size)
 * fits the room and no name is longer than `max_upright`; else upright in two staggered bands
 * when two names' length fits `max_block`; else the same with every second (third, ...) name.
 * Names are never cut.
 */
export function plan_categories(
  names: readonly string[],
  slot: number,
  thickness: number,
  measure: Measure,
  max_lines: number,
  max_upright: number,
  gap: number,
  max_block = max_upright,
): CategoryPlan {
  const n = names.length;
  for (let step = 1; step <= Math.max(1, n); step++) {
    const room = step * slot - gap;
    const shown = (i: number) => i % step === 0;
    const across = names.map((name, i) => (shown(i) ? wrap_words(name, room, measure).lines : []));
    if (across.every((lines) => lines.length <= max_lines && lines.every((l) => measure(l) <= room))) {
      return { step, upright: false, bands: 1, lines: across, extent: Math.max(1, ...across.map((l) => l.length)) };
    }
    const lengths = names.map((name, i) => (shown(i) ? measure(name) : 0));
    const longest = Math.max(...lengths);
    const upright = names.map((name, i) => (shown(i) ? [name] : []));
    if (thickness <= room && longest <= max_upright) return { step, upright: true, bands: 1, lines: upright, extent: longest };
    if (n > 1 && thickness <= room + step * slot && 2 * longest + gap <= max_block) {
      return { step, upright: true, bands: 2, lines: upright, extent: longest };
    }
  }
  // Not even one name fits: the first one alone, across on as many lines as it takes.
  const lines = names.map((name, i) => (i === 0 ? wrap_words(name, slot * n - gap, measure).lines : []));
  return { step: Math.max(1, n), upright: false, bands: 1, lines, extent: Math.max(1, lines[0]?.length ?? 1) };
}

/** The smallest step at which texts `spacing` apart, each `height` high, keep `gap` between them. */
export function thinning_step(count: number, spacing: number, height: number, gap: number): number {
  if (!(spacing > 0)) return Math.max(1, count);
  return Math.min(Math.max(1, count), Math.max(1, Math.ceil((height + gap) / spacing)));
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function boxes_overlap(a: Box, b: Box, gap = 0): boolean {
  return a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;
}

export function box_within(inner: Box, outer: Box, slack = 0.5): boolean {
  return (
    inner.left >= outer.left - slack &&
    inner.right <= outer.right + slack &&
    inner.top >= outer.top - slack &&
    inner.bottom <= outer.bottom + slack
  );
}

/** The WCAG contrast ratio of two colours given as #rgb or #rrggbb. */
export function contrast_ratio(a: string, b: string): number {
  const luminance = (hex: string) => {
    const h = hex.replace('#', '');
    const full = h.length === 3 ? [...h].map((c) => c + c).join('') : h;
    const [r, g, bl] = [0, 2, 4].map((i) => {
      const c = Number.parseInt(full.slice(i, i + 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
