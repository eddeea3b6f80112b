import { describe, expect, it } from 'vitest';
import { type DigitMetrics, regularDigitMetrics } from './digit-metrics';
import { metricsOfFontFile } from './test-font-metrics';
import { readNativeTables } from './native-tables';

describe('regularDigitMetrics', () => {
  const fromFont = metricsOfFontFile('AtkinsonHyperlegible-Regular.ttf');
  const fromPipeline = readNativeTables()['regularDigitMetrics'] as Record<string, unknown>;
  const fields = Object.keys(regularDigitMetrics) as (keyof DigitMetrics)[];

  it.each(fields)('%s agrees between the font file, the pipeline and the page', (field) => {
    expect(regularDigitMetrics[field]).toEqual(fromFont[field]);
    expect(fromPipeline[field]).toEqual(regularDigitMetrics[field]);
  });

  it('has the same fields in the same order on both sides', () => {
    expect(Object.keys(fromPipeline)).toEqual(fields);
    expect(fields).toEqual([
      'family',
      'style',
      'unitsPerEm',
      'ascender',
      'descender',
      'capHeight',
      'digitAdvances',
      'digitYMin',
      'digitYMax',
      'digitHeight',
    ]);
  });

  it('keeps the digit height equal to the ink extent', () => {
    expect(regularDigitMetrics.digitHeight).toBe(
      regularDigitMetrics.digitYMax - regularDigitMetrics.digitYMin,
    );
  });
});

describe('the bold font file', () => {
  it('is the bold face of the same family, with the same digit ink extents', () => {
    const bold = metricsOfFontFile('AtkinsonHyperlegible-Bold.ttf');
    expect(bold.family).toBe(regularDigitMetrics.family);
    expect(bold.style).toBe('Bold');
    expect(bold.unitsPerEm).toBe(1000);
    expect([bold.digitYMin, bold.digitYMax, bold.digitHeight]).toEqual([-12, 680, 692]);
  });
});
