// The digit metrics as a font file gives them (head, hhea, OS/2, hmtx and the glyph boxes), for
// the tests that check the page's tables against the two served font files.
import fontkit from '@pdf-lib/fontkit';
import { readFileSync } from 'node:fs';
import type { DigitMetrics } from './digit-metrics';

// The raw tables that the metrics come from; fontkit's typings do not list them.
interface FontTables {
  readonly familyName: string;
  readonly subfamilyName: string;
  readonly head: { readonly unitsPerEm: number };
  readonly hhea: { readonly ascent: number; readonly descent: number };
  readonly 'OS/2': { readonly capHeight: number };
}

/** `file` is a font file's name in web/. Fails when a digit has no glyph of its own. */
export function metricsOfFontFile(file: string): DigitMetrics {
  const bytes = readFileSync(new URL(`../${file}`, import.meta.url));
  const font = fontkit.create(bytes);
  const tables = font as unknown as FontTables;
  const digits = Array.from({ length: 10 }, (_, d) => font.glyphForCodePoint(0x30 + d));
  if (digits.some((glyph) => glyph.id === 0)) throw new Error(`${file} lacks a digit glyph`);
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
