// Charts that are hard to fit, and what a user sees of one drawn in a page: the texts shown,
// where they lie, how large and how strong they are. Shared by the browser and window tests.
import assert from 'node:assert/strict';

const LONG_TITLE = 'Quarterly revenue by sales channel across every region we serve, before returns, discounts and tax';
const MONTHS = Array.from({ length: 40 }, (_, i) => `${2021 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`);

export const CHARTS = [
  {
    name: 'long',
    type: 'bar',
    title: LONG_TITLE,
    labels: ['Northern region wholesale unit', 'Southern region retail outlets', 'Eastern seaboard distribution', 'Western online direct channel'],
    data: [1234567890, 5, 0.5, 987654321],
  },
  { name: 'forty', type: 'bar', title: 'Signups per month', labels: MONTHS, data: MONTHS.map((_, i) => ((i * 37) % 100) + 5) },
  {
    name: 'pie',
    type: 'pie',
    title: 'Share by region',
    labels: ['North', 'South', 'East', 'West', 'Central', 'Overseas', 'Online', 'Wholesale', 'Retail partners', 'Government', 'Education', 'Healthcare', 'Other'],
    data: [30, 25, 20, 15, 6, 4, 3, 2, 2, 1, 1, 0.5, 0.5],
  },
  {
    name: 'rtl',
    type: 'line',
    title: 'المبيعات الشهرية للمتاجر في جميع المناطق خلال العام الماضي مقارنة بالعام الذي سبقه',
    labels: ['يناير', 'فبراير', 'مارس', 'أبريل', 'مايو', 'يونيو'],
    data: [120, 200, 150, 80, 70, 110],
  },
];

/** Runs in the page on one chart's svg element (passed as source text to either engine). */
export function lookAtChart(svg) {
  const frame = svg.getBoundingClientRect();
  const shown = [...svg.querySelectorAll('text')].filter(
    (t) => getComputedStyle(t).display !== 'none' && t.getAttribute('visibility') !== 'hidden' && t.textContent.trim() !== '',
  );
  const boxes = shown.map((t) => ({ text: t.textContent, box: t.getBoundingClientRect() }));
  const outside = boxes
    .filter(({ box }) => box.left < frame.left - 0.5 || box.right > frame.right + 0.5 || box.top < frame.top - 0.5 || box.bottom > frame.bottom + 0.5)
    .map(({ text }) => text);
  const overlapping = [];
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, b] = [boxes[i].box, boxes[j].box];
      if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) overlapping.push(`${boxes[i].text} / ${boxes[j].text}`);
    }
  }
  const luminance = (rgb) => {
    const [r, g, b] = rgb
      .match(/[\d.]+/g)
      .slice(0, 3)
      .map((c) => {
        const v = Number(c) / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  // Value labels are the texts drawn with a halo; they lie on the chart's white.
  const faint = shown
    .filter((t) => t.hasAttribute('stroke'))
    .filter((t) => 1.05 / (luminance(getComputedStyle(t).fill) + 0.05) < 3)
    .map((t) => `${t.textContent} ${getComputedStyle(t).fill}`);
  const scale = svg.getScreenCTM().a;
  return {
    width: frame.width,
    names: shown.map((t) => t.textContent.trim()),
    outside,
    overlapping,
    faint,
    font: Math.min(...shown.map((t) => Number.parseFloat(getComputedStyle(t).fontSize) * scale)),
    box: Math.min(...shown.map((t) => t.getBoundingClientRect().height)),
    tooltips: [...svg.querySelectorAll('title')].map((t) => t.textContent),
    viewBox: svg.getAttribute('viewBox'),
  };
}

/** The checks every chart passes wherever it is drawn; `named` are names that must all show. */
export function assertFits(seen, chart, where, { named = chart.labels } = {}) {
  const why = `${chart.name} ${where}: ${JSON.stringify(seen)}`;
  assert.deepEqual(seen.outside, [], why);
  assert.deepEqual(seen.overlapping, [], why);
  assert.deepEqual(seen.faint, [], why);
  assert.ok(seen.font >= 11 && seen.box >= 11, why);
  for (const label of named) assert.ok(seen.names.includes(label), `${label} missing: ${why}`);
  // The title whole, or shortened with the whole as its tooltip.
  const title = seen.names.find((n) => n === chart.title || n.endsWith('\u2026'));
  assert.ok(title === chart.title || seen.tooltips.includes(chart.title), why);
  // The stored image is the renderer's own.
  assert.equal(seen.viewBox, '0 0 1200 600', why);
}
