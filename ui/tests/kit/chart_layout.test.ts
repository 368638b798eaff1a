// The arithmetic of a chart laid out for its width, with every character 10 units wide.
import { describe, expect, it } from 'vitest';
import { contrast_ratio, plan_categories, shorten, thinning_step, wrap_words } from '@/components/svg_chart_layout';

const mono = (text: string) => [...text].length * 10;

describe('wrap_words', () => {
  it.each([
    ['fits on one line', 'Sales by year', 200, undefined, ['Sales by year'], false],
    ['breaks at blanks', 'Northern region wholesale unit', 160, undefined, ['Northern region', 'wholesale unit'], false],
    ['a word longer than the line stays whole', 'Internationalisation', 100, undefined, ['Internationalisation'], false],
    ['kept to two lines, the last shortened', 'one two three four five six', 100, 2, ['one two', 'three fou\u2026'], true],
    ['a lone long word shortened to the width', 'Internationalisation', 100, 2, ['Internati\u2026'], true],
    ['two lines within the limit are whole', 'alpha beta gamma', 110, 2, ['alpha beta', 'gamma'], false],
    [
      'right-to-left words keep their order',
      '\u0645\u0628\u064a\u0639\u0627\u062a \u0627\u0644\u0634\u0647\u0631',
      60,
      undefined,
      ['\u0645\u0628\u064a\u0639\u0627\u062a', '\u0627\u0644\u0634\u0647\u0631'],
      false,
    ],
    ['blanks only', '   ', 100, 2, [''], false],
  ])('%s', (_, text, max, lines, expected, shortened) => {
    const wrapped = wrap_words(text, max, mono, lines);
    expect(wrapped.lines).toEqual(expected);
    expect(wrapped.shortened).toBe(shortened);
    if (lines !== undefined) for (const line of wrapped.lines) expect(mono(line)).toBeLessThanOrEqual(max);
  });

  it('shortens to the longest start that fits with its ellipsis', () => {
    expect(shorten('abcdefghij', 60, mono)).toBe('abcde\u2026');
    expect(shorten('abc', 60, mono)).toBe('abc');
    expect(shorten('ab cdefgh', 40, mono)).toBe('ab\u2026');
  });
});

describe('plan_categories', () => {
  const months = Array.from({ length: 40 }, (_, i) => `${2021 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`);
  it.each([
    // name, names, slot, thickness, longest upright, longest two bands, step, upright, bands
    ['short names across', ['Q1', 'Q2', 'Q3'], 100, 12, 200, 200, 1, false, 1],
    [
      'long names wrapped across',
      ['Northern region wholesale unit', 'Southern region retail outlets'],
      200,
      12,
      200,
      200,
      1,
      false,
      1,
    ],
    ['forty names upright when a line fits the slot', months, 20, 12, 200, 200, 1, true, 1],
    ['forty names upright in two bands when one band is too crowded', months, 8, 12, 200, 200, 1, true, 2],
    ['forty names thinned evenly when two bands have no room', months, 8, 12, 200, 100, 2, true, 1],
    [
      'names too long to stand upright are thinned across',
      ['aaaaaaaaaaaa', 'bbbbbbbbbbbb', 'cccccccccccc', 'dddddddddddd'],
      70,
      12,
      60,
      60,
      2,
      false,
      1,
    ],
  ])('%s', (_, names, slot, thickness, max_upright, max_block, step, upright, bands) => {
    const plan = plan_categories(names, slot, thickness, mono, 3, max_upright, 2, max_block);
    expect([plan.step, plan.upright, plan.bands]).toEqual([step, upright, bands]);
    names.forEach((name, i) => {
      if (i % step !== 0) return expect(plan.lines[i]).toEqual([]);
      // Shown names are whole, only broken at blanks.
      expect(plan.lines[i].join(' ')).toBe(name);
      if (!upright) for (const line of plan.lines[i]) expect(mono(line)).toBeLessThanOrEqual(step * slot - 2);
    });
  });

  it('shows the first name alone when no spacing makes room', () => {
    const plan = plan_categories(['Internationalisation', 'Localisation'], 10, 30, mono, 1, 5, 2);
    expect(plan.lines).toEqual([['Internationalisation'], []]);
  });
});

describe('thinning_step and contrast_ratio', () => {
  it.each([
    [8, 30, 14, 4, 1],
    [8, 10, 14, 4, 2],
    [8, 5, 14, 4, 4],
    [3, 1, 14, 4, 3],
    [5, 0, 14, 4, 5],
  ])('%i values %f apart, %f high, gap %f: step %i', (count, spacing, height, gap, step) => {
    expect(thinning_step(count, spacing, height, gap)).toBe(step);
  });

  it.each([
    ['#ffffff', '#000000', 21],
    ['#eee', '#ffffff', 1.16],
    ['#6E7079', '#ffffff', 4.93],
    ['#1f2937', '#ffffff', 14.68],
  ])('%s on %s', (a, b, ratio) => {
    expect(contrast_ratio(a, b)).toBeCloseTo(ratio, 1);
  });
});
