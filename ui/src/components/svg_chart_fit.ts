// A stored chart laid out again for the width the page shows it at. The chart is drawn for
// 1200 px; shrunk into a 400 px column its 12 px labels would be 4 px on screen. Every text is
// enlarged by one factor, so that the smallest reaches READABLE_PX on screen and the title keeps
// its rank, and the drawing (axes, bars, slices) is drawn smaller to leave the texts the room
// they then take: the title wrapped or shortened (the whole as its tooltip), the value axis as
// wide as its longest number, category names wrapped, turned upright or thinned evenly, never
// cut; the legend in as many rows as it needs; a value label only where it fits, dark on a light
// halo. The stored image itself is not changed: this is done to the copy in the page.
import {
  boxes_overlap,
  box_within,
  contrast_ratio,
  plan_categories,
  thinning_step,
  wrap_words,
  type Box,
  type Measure,
} from './svg_chart_layout';

/** The smallest text on screen, in CSS px (a little over 11, so that rounding never drops it below). */
export const READABLE_PX = 11.25;

const SVG_NS = 'http://www.w3.org/2000/svg';
const VALUE_INK = '#1f2937';

/** The width the chart was drawn for: its viewBox, else its own width attribute. */
export function drawn_width(svg: SVGSVGElement): number {
  const box = svg.viewBox?.baseVal;
  if (box && box.width > 0) return box.width;
  const w = Number.parseFloat(svg.getAttribute('width') ?? '');
  return Number.isFinite(w) && w > 0 ? w : 0;
}

function drawn_height(svg: SVGSVGElement, width: number): number {
  const box = svg.viewBox?.baseVal;
  if (box && box.height > 0) return box.height;
  const h = Number.parseFloat(svg.getAttribute('height') ?? '');
  return Number.isFinite(h) && h > 0 ? h : width / 2;
}

/** The factor that brings the smallest of `sizes` to READABLE_PX at `scale` (screen px per unit); never below 1. */
export function text_factor(sizes: readonly number[], scale: number): number {
  const smallest = Math.min(...sizes.filter((s) => s > 0));
  if (!Number.isFinite(smallest) || !(scale > 0)) return 1;
  return Math.max(1, READABLE_PX / (smallest * scale));
}

interface Label {
  el: SVGTextElement;
  text: string;
  x: number;
  y: number;
  dx: number;
  dy: number;
  size: number;
  bold: boolean;
  anchor: string;
  halo: boolean;
  transform: string;
}

function translate_of(el: Element): { x: number; y: number } | null {
  const m = /^\s*translate\(\s*(-?[\d.e+-]+)[\s,]+(-?[\d.e+-]+)\s*\)\s*$/.exec(el.getAttribute('transform') ?? '');
  return m ? { x: Number(m[1]), y: Number(m[2]) } : null;
}

function read_label(el: SVGTextElement): Label {
  const at = translate_of(el) ?? { x: 0, y: 0 };
  return {
    el,
    text: el.textContent ?? '',
    x: at.x,
    y: at.y,
    dx: Number(el.getAttribute('x') ?? 0) || 0,
    dy: Number(el.getAttribute('y') ?? 0) || 0,
    size: Number.parseFloat(el.style.fontSize) || 12,
    bold: /bold|[6-9]00/.test(el.style.fontWeight),
    anchor: el.getAttribute('text-anchor') ?? 'start',
    halo: el.hasAttribute('stroke'),
    transform: el.getAttribute('transform') ?? '',
  };
}

/** Text widths in chart units, measured by the page's own fonts. */
function measurer(svg: SVGSVGElement) {
  const probe = document.createElementNS(SVG_NS, 'text');
  probe.setAttribute('visibility', 'hidden');
  probe.setAttribute('aria-hidden', 'true');
  svg.appendChild(probe);
  const cache = new Map<string, number>();
  const at = (size: number, like: Label): Measure => {
    return (text) => {
      const key = `${size}|${like.bold}|${like.el.style.fontFamily}|${text}`;
      let width = cache.get(key);
      if (width === undefined) {
        probe.style.fontFamily = like.el.style.fontFamily || 'sans-serif';
        probe.style.fontWeight = like.bold ? 'bold' : 'normal';
        probe.style.fontSize = `${size}px`;
        probe.textContent = text;
        width = probe.getComputedTextLength();
        cache.set(key, width);
      }
      return width;
    };
  };
  return { at, done: () => probe.remove() };
}

function set_lines(el: SVGTextElement, lines: string[], line_height: number, first_dy: number) {
  el.replaceChildren();
  lines.forEach((line, i) => {
    const span = document.createElementNS(SVG_NS, 'tspan');
    span.setAttribute('x', '0');
    span.setAttribute('dy', String(i === 0 ? first_dy : line_height));
    // A blank at each line's end keeps the words apart in the text as read aloud or copied.
    span.textContent = i < lines.length - 1 ? `${line} ` : line;
    el.appendChild(span);
  });
}

function place(el: Element, x: number, y: number, extra = '') {
  el.setAttribute('transform', `translate(${x.toFixed(2)} ${y.toFixed(2)})${extra}`);
}

function screen_box(el: Element): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The plot area as drawn: the span of the value axis' grid lines. */
function grid_rect(plot: Element[], values: Label[]): Rect | null {
  let left = Infinity;
  let right = -Infinity;
  for (const el of plot) {
    const m = /^M(-?[\d.]+) (-?[\d.]+)L(-?[\d.]+) \2$/.exec(el.getAttribute('d') ?? '');
    if (!m) continue;
    left = Math.min(left, Number(m[1]), Number(m[3]));
    right = Math.max(right, Number(m[1]), Number(m[3]));
  }
  if (!Number.isFinite(left) || values.length < 2) return null;
  const ys = values.map((v) => v.y);
  return { left, right, top: Math.min(...ys), bottom: Math.max(...ys) };
}

/** Lays the chart's texts out for the width the chart now has on screen. The chart must be as drawn. */
export function fit_chart_text(svg: SVGSVGElement) {
  const width = drawn_width(svg);
  const shown_width = svg.getBoundingClientRect().width;
  if (!(width > 0) || !(shown_width > 0)) return;
  const height = drawn_height(svg, width);
  const scale = shown_width / width;
  const px = 1 / scale;
  const texts = [...svg.querySelectorAll('text')];
  if (texts.length === 0) return;
  const labels = texts.map(read_label);
  const factor = text_factor(
    labels.map((l) => l.size),
    scale,
  );
  // Only the program's own charts (every text placed by a translate, directly in the drawing) are
  // laid out again; any other picture keeps its places and has its texts enlarged where they are.
  if (!texts.every((t) => t.parentNode === svg && translate_of(t))) {
    for (const l of labels) l.el.style.fontSize = `${l.size * factor}px`;
    svg.dataset.fitWidth = String(Math.round(shown_width));
    return;
  }
  const pad = 6 * px;
  const gap = 4 * px;
  const measure = measurer(svg);

  // What each text is: the legend's names sit beside their symbol at one translate; the title is
  // the bold text at the top; axis names carry no halo, value labels do.
  const by_transform = new Map<string, Element[]>();
  for (const el of svg.querySelectorAll('[transform]')) {
    const t = el.getAttribute('transform')!;
    by_transform.set(t, [...(by_transform.get(t) ?? []), el]);
  }
  const legend = labels.filter((l) => l.dx > 0 && (by_transform.get(l.transform)?.length ?? 0) >= 2);
  const rest = labels.filter((l) => !legend.includes(l));
  const titles = rest.filter((l) => l.bold && l.y < height * 0.25);
  const others = rest.filter((l) => !titles.includes(l));
  const values_axis = others.filter((l) => !l.halo && l.anchor !== 'middle');
  const categories = others.filter((l) => !l.halo && l.anchor === 'middle' && l.y > height / 2);
  const values = others.filter((l) => !values_axis.includes(l) && !categories.includes(l));

  const owned = new Set<Element>([...legend, ...titles].flatMap((l) => by_transform.get(l.transform) ?? []));
  const background = svg.querySelector(':scope > rect');
  const plot = [...svg.children].filter(
    (el) => el.tagName.toLowerCase() !== 'text' && el !== background && !owned.has(el) && el.tagName.toLowerCase() !== 'title',
  );

  // The title: wrapped, at most two lines, the whole as its tooltip when shortened.
  let top = pad;
  for (const t of titles) {
    // An empty title takes no room.
    if (t.text.trim() === '') continue;
    const size = t.size * factor;
    const line_height = size * 1.25;
    const wrapped = wrap_words(t.text, width - 2 * pad, measure.at(size, t), 2);
    t.el.style.fontSize = `${size}px`;
    t.el.removeAttribute('y');
    t.el.setAttribute('dominant-baseline', 'central');
    t.el.setAttribute('text-anchor', 'middle');
    set_lines(t.el, wrapped.lines, line_height, 0);
    place(t.el, width / 2, top + line_height / 2);
    if (wrapped.shortened || wrapped.lines.length > 1) {
      const group = document.createElementNS(SVG_NS, 'g');
      const tip = document.createElementNS(SVG_NS, 'title');
      tip.textContent = t.text;
      t.el.replaceWith(group);
      group.append(tip, t.el);
    }
    for (const part of by_transform.get(t.transform) ?? []) if (part !== t.el) (part as SVGElement).style.display = 'none';
    top += wrapped.lines.length * line_height;
  }
  if (titles.some((t) => t.text.trim() !== '')) top += gap * 2;

  // The legend: every name whole, in rows as wide as the chart, growing up from the foot.
  let bottom = height - pad;
  if (legend.length > 0) {
    const item_gap = 10 * factor;
    const sized = legend.map((l) => ({ l, width: l.dx * factor + measure.at(l.size * factor, l)(l.text) }));
    const rows: (typeof sized)[] = [[]];
    let used = 0;
    for (const item of sized) {
      if (rows.at(-1)!.length > 0 && used + item_gap + item.width > width - 2 * pad) {
        rows.push([]);
        used = 0;
      }
      used += (rows.at(-1)!.length > 0 ? item_gap : 0) + item.width;
      rows.at(-1)!.push(item);
    }
    const row_height = Math.max(...legend.map((l) => l.size)) * factor * 1.5;
    const first_y = bottom - rows.length * row_height;
    rows.forEach((row, n) => {
      const total = row.reduce((s, i) => s + i.width, 0) + item_gap * (row.length - 1);
      let x = (width - total) / 2;
      const y = first_y + n * row_height + (row_height - 14 * factor) / 2;
      for (const { l, width: w } of row) {
        for (const part of by_transform.get(l.transform) ?? []) {
          if (part === l.el) continue;
          place(part, x, y, ` scale(${factor.toFixed(4)})`);
        }
        l.el.style.fontSize = `${l.size * factor}px`;
        l.el.setAttribute('x', String(l.dx * factor));
        l.el.setAttribute('y', String(7 * factor));
        place(l.el, x, y);
        x += w + item_gap;
      }
    });
    bottom = first_y - gap;
  }

  // The drawing, moved and scaled into the room the texts leave it.
  const group = document.createElementNS(SVG_NS, 'g');
  group.setAttribute('class', 'chart-plot');
  svg.insertBefore(group, background ? background.nextSibling : svg.firstChild);
  for (const el of plot) {
    group.appendChild(el);
    if (el.hasAttribute('stroke')) el.setAttribute('vector-effect', 'non-scaling-stroke');
  }
  const value_size = Math.max(...[...values_axis, ...categories, ...values].map((l) => l.size), 12) * factor;
  const line_height = value_size * 1.15;
  let map = (x: number, y: number) => ({ x, y });
  const grid = grid_rect(plot, values_axis);
  const hidden = new Set<SVGTextElement>();

  if (grid) {
    // Value axis: as wide as its longest number, thinned where its numbers would touch.
    const axis_width = Math.max(0, ...values_axis.map((l) => measure.at(l.size * factor, l)(l.text)));
    let left = pad + axis_width + gap * 2;
    let right = width - pad;
    const new_top = top + line_height / 2;
    const sorted = [...categories].sort((a, b) => a.x - b.x);
    const spacing = sorted.length >= 2 ? (sorted.at(-1)!.x - sorted[0].x) / (sorted.length - 1) : grid.right - grid.left;
    // Names may take a little over a third of what the title leaves, four lines at most.
    const max_lines = Math.max(1, Math.min(4, Math.floor(((height - top) * 0.35) / line_height)));
    const plan_for = (l: number, r: number) =>
      plan_categories(
        sorted.map((c) => c.text),
        (spacing * (r - l)) / (grid.right - grid.left),
        value_size,
        measure.at(value_size, sorted[0] ?? values_axis[0]),
        max_lines,
        (height - top) * 0.35,
        gap,
        (height - top) * 0.6,
      );
    let plan = plan_for(left, right);
    // Names at the very ends (a line chart's) may reach past the drawing: give them the room.
    if (!plan.upright && sorted.length > 0) {
      const sx = (right - left) / (grid.right - grid.left);
      const m = measure.at(value_size, sorted[0]);
      const half = (lines: string[]) => Math.max(0, ...lines.map(m)) / 2;
      const first = left + (sorted[0].x - grid.left) * sx - half(plan.lines[0]);
      const last_index = sorted.length - 1 - ((sorted.length - 1) % plan.step);
      const last = left + (sorted[last_index].x - grid.left) * sx + half(plan.lines[last_index]);
      if (first < pad || last > width - pad) {
        left += Math.max(0, pad - first);
        right -= Math.max(0, last - (width - pad));
        plan = plan_for(left, right);
      }
    }
    const block =
      sorted.length === 0 ? 0 : plan.upright ? plan.extent * plan.bands + gap * (plan.bands - 1) : plan.extent * line_height;
    const new_bottom = bottom - block - gap * 2 - 5;
    const sx = (right - left) / (grid.right - grid.left);
    const sy = (new_bottom - new_top) / (grid.bottom - grid.top || 1);
    map = (x, y) => ({ x: left + (x - grid.left) * sx, y: new_top + (y - grid.top) * sy });
    group.setAttribute('transform', `translate(${left} ${new_top}) scale(${sx} ${sy}) translate(${-grid.left} ${-grid.top})`);

    const by_height = [...values_axis].sort((a, b) => b.y - a.y);
    const tick = by_height.length >= 2 ? Math.abs(by_height[1].y - by_height[0].y) * sy : Infinity;
    const step = thinning_step(by_height.length, tick, value_size, gap);
    // Walked up from the foot: an axis' last step may be shorter than the others (a maximum
    // set above the largest value), and its number then goes rather than touch the one below.
    let last_shown = Infinity;
    by_height.forEach((l, i) => {
      l.el.style.fontSize = `${l.size * factor}px`;
      const at = map(grid.left, l.y);
      place(l.el, l.anchor === 'end' ? left - gap * 2 : right + gap * 2, at.y);
      if (i % step !== 0 || last_shown - at.y < value_size + gap) hidden.add(l.el);
      else last_shown = at.y;
    });
    sorted.forEach((c, i) => {
      c.el.style.fontSize = `${value_size}px`;
      c.el.removeAttribute('y');
      const at = map(c.x, grid.bottom);
      const lines = plan.lines[i];
      if (lines.length === 0) {
        hidden.add(c.el);
        return;
      }
      if (plan.upright) {
        c.el.setAttribute('text-anchor', 'end');
        c.el.setAttribute('dominant-baseline', 'central');
        const band = plan.bands === 2 && (i / plan.step) % 2 === 1 ? plan.extent + gap : 0;
        place(c.el, at.x, at.y + 5 + gap * 2 + band, ' rotate(-90)');
      } else {
        c.el.setAttribute('dominant-baseline', 'central');
        set_lines(c.el, lines, line_height, 0);
        place(c.el, at.x, at.y + 5 + gap * 2 + line_height / 2);
      }
    });
  } else if (plot.length > 0) {
    // A pie: drawn smaller about its centre, with room for the labels around it.
    const box = group.getBBox();
    const label_width = Math.max(0, ...values.map((l) => measure.at(l.size * factor, l)(l.text))) + gap * 2;
    const room_w = width - 2 * pad - 2 * label_width;
    const room_h = bottom - top - 2 * line_height;
    const s = Math.max(0.05, Math.min(1, room_w / (box.width || 1), room_h / (box.height || 1)));
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    const to_x = width / 2;
    const to_y = (top + bottom) / 2;
    map = (x, y) => ({ x: to_x + (x - cx) * s, y: to_y + (y - cy) * s });
    group.setAttribute('transform', `translate(${to_x - cx * s} ${to_y - cy * s}) scale(${s})`);
  }

  // Value labels: at their point, dark on a light halo, each only where it fits. A bar's label,
  // drawn inside the bar in its colour, goes just past the bar's end: a short bar has no room
  // inside it for the label, and past its end it reads on the chart's white.
  const zero = values_axis.find((l) => /^0(\.0*)?$/.test(l.text.trim()));
  const base = zero ? zero.y : grid?.bottom;
  for (const v of values) {
    const size = v.size * factor;
    const at = map(v.x, v.y);
    v.el.style.fontSize = `${size}px`;
    if (v.dy !== 0) v.el.setAttribute('y', String(v.dy * factor));
    const stroke = (v.el.getAttribute('stroke') ?? '').replace(/\s/g, '').toLowerCase();
    const in_bar =
      grid &&
      base !== undefined &&
      v.anchor === 'middle' &&
      v.dy === 0 &&
      !/^(#fff(fff)?|white|rgb\(255,255,255\))$/.test(stroke);
    if (in_bar) {
      const foot = map(v.x, base).y;
      const end = 2 * at.y - foot;
      place(v.el, at.x, end <= foot ? end - size / 2 - gap : end + size / 2 + gap);
    } else {
      place(v.el, at.x, at.y);
    }
    const fill = v.el.getAttribute('fill') ?? '';
    if (!/^#[\da-f]{3}([\da-f]{3})?$/i.test(fill) || contrast_ratio(fill, '#ffffff') < 4.5) v.el.setAttribute('fill', VALUE_INK);
    v.el.setAttribute('stroke', '#ffffff');
    v.el.setAttribute('stroke-width', String(size * 0.18));
    v.el.setAttribute('stroke-linejoin', 'round');
    v.el.setAttribute('paint-order', 'stroke');
  }
  measure.done();
  for (const el of hidden) el.style.display = 'none';
  const frame = screen_box(svg);
  const taken = labels.filter((l) => !values.includes(l) && !hidden.has(l.el)).map((l) => screen_box(l.el));
  for (const v of values) {
    const box = screen_box(v.el);
    if (!box_within(box, frame) || taken.some((t) => boxes_overlap(t, box, 1))) v.el.style.display = 'none';
    else taken.push(box);
  }
  // The width laid out for, for whoever waits on a new layout.
  svg.dataset.fitWidth = String(Math.round(shown_width));
}
