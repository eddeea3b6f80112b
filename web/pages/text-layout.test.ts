import { describe, expect, it } from 'vitest';
import { type DigitMetrics, regularDigitMetrics } from '../shared/digit-metrics';
import { metricsOfFontFile } from '../shared/test-font-metrics';
import type { TextItem } from './page-model';
import { boldDigitMetrics, digitMetricsFor, isDigitString, layoutText } from './text-layout';

function textItem(fields: Partial<TextItem>): TextItem {
  return {
    kind: 'text',
    text: '12',
    weight: 'regular',
    sizePt: 8,
    color: '#5c5c5c',
    x: 100,
    y: 50,
    anchor: 'center',
    ...fields,
  };
}

describe('boldDigitMetrics', () => {
  const fromFont = metricsOfFontFile('AtkinsonHyperlegible-Bold.ttf');
  const fields = Object.keys(regularDigitMetrics) as (keyof DigitMetrics)[];

  it.each(fields)('%s agrees with the bold font file', (field) => {
    expect(boldDigitMetrics[field]).toEqual(fromFont[field]);
  });

  it('has the fields of the regular table, in its order', () => {
    expect(Object.keys(boldDigitMetrics)).toEqual(fields);
  });

  it('is the table for "bold"; every other weight reads the regular one', () => {
    expect(digitMetricsFor('bold')).toBe(boldDigitMetrics);
    expect(digitMetricsFor('regular')).toBe(regularDigitMetrics);
  });
});

describe('isDigitString', () => {
  it.each([
    { text: '0', expected: true },
    { text: '0123456789', expected: true },
    { text: '', expected: false },
    { text: '12a', expected: false },
    { text: ' 1', expected: false },
    { text: '1\n', expected: false },
    { text: '-1', expected: false },
    { text: '1.5', expected: false },
    { text: '/', expected: false },
    { text: ':', expected: false },
    { text: '\u0661', expected: false },
    { text: '\uff11', expected: false },
  ])('$text: $expected', ({ text, expected }) => {
    expect(isDigitString(text)).toBe(expected);
  });
});

describe('layoutText', () => {
  it('centres the label "12" at (100, 50)', () => {
    const layout = layoutText(textItem({}));
    expect(layout.runs.map((run) => run.text)).toEqual(['1', '2']);
    expect(layout.runs[0]!.x).toBeCloseTo(98.658033, 6);
    expect(layout.runs[1]!.x).toBeCloseTo(99.792567, 6);
    expect(layout.baseline).toBeCloseTo(50.942622, 6);
    const { x, y, width, height } = layout.box!;
    [x, y, width, height].forEach((value, i) =>
      expect(value).toBeCloseTo([98.658033, 49.023511, 2.683933, 1.952978][i]!, 6),
    );
  });

  // The renderers draw each run where the layout puts it, so these are the exact bits: each
  // advance is scaled and added in turn (the sum of the first advances, scaled once, differs),
  // and the width is the sum scaled once.
  it('places each run at the previous one plus its scaled advance', () => {
    const layout = layoutText(textItem({ text: '2020', anchor: 'left-baseline' }));
    expect(layout.runs.map((run) => run.x)).toEqual([100, 101.5494, 103.3782, 104.92760000000001]);
    expect(layout.baseline).toBe(50);
    expect(layout.box!.width).toBe(6.756399999999999);
  });

  it.each([
    { anchor: 'left-baseline', left: 100, baseline: 50 },
    { anchor: 'left-middle', left: 100, baseline: 50 + 334 * (4.233333333333333 / 1000) },
    { anchor: 'center', left: 100 - 1100 * (4.233333333333333 / 1000) / 2, baseline: 50 + 334 * (4.233333333333333 / 1000) },
  ] as const)('puts the bold "10" at 12 pt by its $anchor', ({ anchor, left, baseline }) => {
    const layout = layoutText(textItem({ text: '10', weight: 'bold', sizePt: 12, anchor }));
    expect(layout.runs[0]!.x).toBeCloseTo(left, 12);
    expect(layout.baseline).toBeCloseTo(baseline, 12);
    const box = layout.box!;
    expect(box.width).toBeCloseTo(1100 * (4.233333333333333 / 1000), 12);
    // The box spans the digits' ink: 680 units above the baseline, 12 below.
    expect(box.y).toBeCloseTo(baseline - 680 * (4.233333333333333 / 1000), 12);
    expect(box.y + box.height).toBeCloseTo(baseline + 12 * (4.233333333333333 / 1000), 12);
    if (anchor !== 'left-baseline') expect(box.y + box.height / 2).toBeCloseTo(50, 12);
  });

  it('lays out a text that is not a digit string as one run without a box', () => {
    const layout = layoutText(textItem({ text: 'Leyenda', weight: 'bold', sizePt: 11, x: 12, y: 177, anchor: 'left-baseline' }));
    expect(layout).toEqual({ runs: [{ text: 'Leyenda', x: 12 }], baseline: 177, box: null });
    expect(layoutText(textItem({ text: '', anchor: 'left-baseline' })).box).toBeNull();
  });

  it.each([
    { text: 'Leyenda', anchor: 'center', message: 'Only digit strings can use the "center" anchor: "Leyenda".' },
    { text: '', anchor: 'left-middle', message: 'Only digit strings can use the "left-middle" anchor: "".' },
    { text: '1 2', anchor: 'center', message: 'Only digit strings can use the "center" anchor: "1 2".' },
  ] as const)('refuses the $anchor anchor for "$text"', ({ text, anchor, message }) => {
    expect(() => layoutText(textItem({ text, anchor }))).toThrow(new RangeError(message));
  });
});
