import fontkit from '@pdf-lib/fontkit';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { type DigitMetrics, regularDigitMetrics } from './digit-metrics';
import { readNativeTables } from './native-tables';

// The raw tables that the metrics come from; fontkit's typings do not list them.
interface FontTables {
  readonly familyName: string;
  readonly subfamilyName: string;
  readonly head: { readonly unitsPerEm: number };
  readonly hhea: { readonly ascent: number; readonly descent: number };
  readonly 'OS/2': { readonly capHeight: number };
}

function loadFont(file: string) {
  const bytes = readFileSync(new URL(`../${file}`, import.meta.url));
  const font = fontkit.create(bytes);
  return { font, tables: font as unknown as FontTables };
}

// The metrics as the font file gives them: head, hhea, OS/2, hmtx and the glyph boxes.
function metricsOfFontFile(file: string): DigitMetrics {
  const { font, tables } = loadFont(file);
  const digits = Array.from({ length: 10 }, (_, d) => font.glyphForCodePoint(0x30 + d));
  for (const glyph of digits) expect(glyph.id).not.toBe(0);
  const digitYMin = Math.min(...digits.map((glyph) => glyph.bbox.minY));
  const digitYMax = Math.max(...digits.map((glyph) => glyph.bbox.maxY));
  return {
    family: tables.familyName,
    style: tables.subfamilyName,
    unitsPerEm: tables.head.unitsPerEm,
    ascender: tables.hhea.ascent,
    descender: tables.hhea.descent,
    capHeight: tables['OS/2'].capHeight,
    digitAdvances: digits.map((glyph) => glyph.advanceWidth),
    digitYMin,
    digitYMax,
    digitHeight: digitYMax - digitYMin,
  };
}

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
