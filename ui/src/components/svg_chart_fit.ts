// Chart text that reads at the width the page draws the chart. A stored chart is drawn for
// 1200 px; shrunk into a 400 px column its 12 px labels would be 4 px on screen. Every text is
// enlarged by one factor, so that the smallest reaches READABLE_PX on screen and the title keeps
// its rank; a legend's items are laid out again in rows for their new widths; a row or column of
// axis labels that would then overlap shows every second (third, ...) label, as the charting
// library itself does when labels do not fit. Positions are the chart's own; only sizes change.

/** The smallest text on screen, in CSS px (a little over 11, so that rounding never drops it below). */
export const READABLE_PX = 11.25;

const base_sizes = new WeakMap<SVGTextElement, number>();

interface Placed {
  el: SVGTextElement;
  x: number;
  y: number;
}

function translate_of(el: Element): { x: number; y: number } | null {
  const m = /^\s*translate\(\s*(-?[\d.]+)[\s,]+(-?[\d.]+)\s*\)\s*$/.exec(el.getAttribute('transform') ?? '');
  return m ? { x: Number(m[1]), y: Number(m[2]) } : null;
}

function placed(el: SVGTextElement): Placed | null {
  const at = translate_of(el);
  if (!at) return null;
  return { el, x: at.x + Number(el.getAttribute('x') ?? 0), y: at.y + Number(el.getAttribute('y') ?? 0) };
}

/** The width the chart was drawn for: its viewBox, else its own width attribute. */
export function drawn_width(svg: SVGSVGElement): number {
  const box = svg.viewBox?.baseVal;
  if (box && box.width > 0) return box.width;
  const w = Number.parseFloat(svg.getAttribute('width') ?? '');
  return Number.isFinite(w) && w > 0 ? w : 0;
}

/** The factor that brings the smallest of `sizes` to READABLE_PX at `scale` (screen px per unit); never below 1. */
export function text_factor(sizes: readonly number[], scale: number): number {
  const smallest = Math.min(...sizes.filter((s) => s > 0));
  if (!Number.isFinite(smallest) || !(scale > 0)) return 1;
  return Math.max(1, READABLE_PX / (smallest * scale));
}

function overlapping(a: DOMRect, b: DOMRect, gap: number): boolean {
  return a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;
}

/** Shows every n-th text of a row (or column) of labels, the smallest n for which none overlap. */
function thin(group: Placed[], along: 'x' | 'y') {
  const sorted = [...group].sort((a, b) => a[along] - b[along]);
  for (let step = 1; step <= sorted.length; step++) {
    sorted.forEach((p, i) => (p.el.style.display = i % step === 0 ? '' : 'none'));
    const shown = sorted.filter((_, i) => i % step === 0).map((p) => p.el.getBoundingClientRect());
    if (shown.every((box, i) => i === 0 || !overlapping(shown[i - 1], box, 2))) return;
  }
}

function groups_by(texts: Placed[], key: (p: Placed) => string): Placed[][] {
  const map = new Map<string, Placed[]>();
  for (const p of texts) map.set(key(p), [...(map.get(key(p)) ?? []), p]);
  return [...map.values()].filter((g) => g.length >= 2);
}

interface LegendItem {
  text: SVGTextElement;
  /** Everything drawn at the item's translate: its symbol and its text. */
  parts: Element[];
  x: number;
  y: number;
}

/** A legend: texts set off from a symbol drawn at the same translate (icon, then text). */
function relayout_legend(svg: SVGSVGElement, width: number, height: number, factor: number) {
  const items = new Map<string, LegendItem>();
  for (const text of svg.querySelectorAll('text')) {
    const at = translate_of(text);
    if (!at || !(Number(text.getAttribute('x') ?? 0) > 0)) continue;
    items.set(text.getAttribute('transform')!, { text, parts: [], x: at.x, y: at.y });
  }
  if (items.size < 2) return;
  for (const el of svg.querySelectorAll('[transform]')) {
    const item = items.get(el.getAttribute('transform')!);
    if (item) item.parts.push(el);
  }
  const rows = new Map<number, LegendItem[]>();
  for (const item of items.values()) {
    if (item.parts.length < 2) continue;
    rows.set(item.y, [...(rows.get(item.y) ?? []), item]);
  }
  const gap = 10 * factor;
  const margin = 10;
  for (const [y0, row] of rows) {
    if (row.length < 2) continue;
    row.sort((a, b) => a.x - b.x);
    const widths = row.map((item) => Number(item.text.getAttribute('x')) + item.text.getComputedTextLength());
    const lines: number[][] = [[]];
    let used = 0;
    widths.forEach((w, i) => {
      if (lines.at(-1)!.length > 0 && used + gap + w > width - 2 * margin) {
        lines.push([]);
        used = 0;
      }
      used += (lines.at(-1)!.length > 0 ? gap : 0) + w;
      lines.at(-1)!.push(i);
    });
    const line_height = Math.max(14, (base_sizes.get(row[0].text) ?? 12) * factor) + 6 * factor;
    // A legend at the foot grows upwards, one at the head downwards.
    const upwards = y0 > height / 2;
    lines.forEach((line, n) => {
      const total = line.reduce((s, i) => s + widths[i], 0) + gap * (line.length - 1);
      let x = (width - total) / 2;
      const y = upwards ? y0 - (lines.length - 1 - n) * line_height : y0 + n * line_height;
      for (const i of line) {
        for (const el of row[i].parts) el.setAttribute('transform', `translate(${x.toFixed(2)} ${y.toFixed(2)})`);
        x += widths[i] + gap;
      }
    });
  }
}

/** Sizes the texts of a drawn chart for the width it now has on screen. */
export function fit_chart_text(svg: SVGSVGElement) {
  const width = drawn_width(svg);
  const shown = svg.getBoundingClientRect().width;
  if (!(width > 0) || !(shown > 0)) return;
  const texts = [...svg.querySelectorAll('text')];
  for (const text of texts) {
    if (!base_sizes.has(text)) base_sizes.set(text, Number.parseFloat(getComputedStyle(text).fontSize) || 12);
  }
  // Legends moved before are put back where the chart drew them first.
  for (const el of svg.querySelectorAll<SVGElement>('[data-drawn-transform]')) {
    el.setAttribute('transform', el.dataset.drawnTransform!);
  }
  for (const el of svg.querySelectorAll<SVGElement>('[transform]')) {
    if (el.dataset.drawnTransform === undefined) el.dataset.drawnTransform = el.getAttribute('transform')!;
  }
  const factor = text_factor(
    texts.map((t) => base_sizes.get(t)!),
    shown / width,
  );
  for (const text of texts) {
    text.style.fontSize = `${base_sizes.get(text)! * factor}px`;
    text.style.display = '';
  }
  if (factor === 1) return;
  const box = svg.viewBox?.baseVal;
  relayout_legend(svg, width, box && box.height > 0 ? box.height : width / 2, factor);
  const labels = texts.map(placed).filter((p): p is Placed => p !== null && !(Number(p.el.getAttribute('x') ?? 0) > 0));
  const anchor = (p: Placed) => p.el.getAttribute('text-anchor') ?? 'start';
  for (const row of groups_by(
    labels.filter((p) => anchor(p) === 'middle'),
    (p) => p.y.toFixed(1),
  ))
    thin(row, 'x');
  for (const column of groups_by(
    labels.filter((p) => anchor(p) !== 'middle'),
    (p) => `${anchor(p)} ${p.x.toFixed(1)}`,
  )) {
    thin(column, 'y');
  }
}
