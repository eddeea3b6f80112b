// The one text layout that the legend, the canvas and the PDF writer all call: digit strings are
// placed digit by digit from the font's own advances, so that every number lands at the same
// place on screen, in the PNG and in the PDF, whatever the platform's text shaping does.
import { type DigitMetrics, regularDigitMetrics } from '../shared/digit-metrics';
import { ptToMm } from './layout';
import type { TextItem, TextLayout, TextRun, TextWeight } from './page-model';

/** The bold face of the served label font; the regular face is the pipeline's shared table. */
export const boldDigitMetrics: DigitMetrics = {
  family: 'Atkinson Hyperlegible',
  style: 'Bold',
  unitsPerEm: 1000,
  ascender: 950,
  descender: -290,
  capHeight: 668,
  digitAdvances: [652, 448, 586, 605, 626, 612, 632, 543, 625, 561],
  digitYMin: -12,
  digitYMax: 680,
  digitHeight: 692,
};

/** The character code of "0"; a digit's advance is `digitAdvances[code − digitZeroCode]`. */
export const digitZeroCode = 48;

export function digitMetricsFor(weight: TextWeight): DigitMetrics {
  return weight === 'bold' ? boldDigitMetrics : regularDigitMetrics;
}

/** One or more of "0" to "9" and nothing else. */
export function isDigitString(text: string): boolean {
  if (text.length === 0) return false;
  for (let i = 0; i < text.length; i++) {
    const digit = text.charCodeAt(i) - digitZeroCode;
    if (digit < 0 || digit > 9) return false;
  }
  return true;
}

export function layoutText(item: TextItem): TextLayout {
  const metrics = digitMetricsFor(item.weight);
  const unit = ptToMm(item.sizePt) / metrics.unitsPerEm;
  const { text, x, y, anchor } = item;
  if (!isDigitString(text)) {
    if (anchor !== 'left-baseline') throw new RangeError(`Only digit strings can use the "${anchor}" anchor: "${text}".`);
    return { runs: [{ text, x }], baseline: y, box: null };
  }

  const advances = metrics.digitAdvances;
  const advanceOf = (i: number): number => advances[text.charCodeAt(i) - digitZeroCode]!;
  let sum = 0;
  for (let i = 0; i < text.length; i++) sum += advanceOf(i);
  const width = sum * unit;
  const left = anchor === 'center' ? x - width / 2 : x;
  const middle = ((metrics.digitYMax + metrics.digitYMin) / 2) * unit;
  const baseline = anchor === 'left-baseline' ? y : y + middle;

  // Each advance is scaled on its own and added in turn, as the renderers place the runs.
  const runs: TextRun[] = [];
  let runX = left;
  for (let i = 0; i < text.length; i++) {
    runs.push({ text: text[i]!, x: runX });
    runX += advanceOf(i) * unit;
  }
  const box = { x: left, y: baseline - metrics.digitYMax * unit, width, height: metrics.digitHeight * unit };
  return { runs, baseline, box };
}
