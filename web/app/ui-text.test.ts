import { describe, expect, it } from 'vitest';
import type { PipelineStage } from '../shared/pipeline-messages';
import { pipelineStages } from '../shared/pipeline-messages';
import { resultSummary, uiText } from './ui-text';

// Every stage the worker reports has its progress line (checked by the compiler as well).
const stageTexts: Readonly<Record<PipelineStage, string>> = uiText.stages;

function allTexts(table: object): string[] {
  return Object.values(table).flatMap((value: unknown) => (typeof value === 'string' ? [value] : allTexts(value as object)));
}

describe('interface texts', () => {
  it('has one progress line for each stage, in the order of the stages', () => {
    expect(Object.keys(stageTexts)).toEqual([...pipelineStages]);
  });

  it('writes an ellipsis as its one character, never as three points', () => {
    expect(allTexts(uiText).filter((text) => text.includes('..'))).toEqual([]);
  });

  it.each([
    [1, 2, 2, '1 zona · 2 de 2 colores'],
    [143, 11, 12, '143 zonas · 11 de 12 colores'],
    [0, 0, 2, '0 zonas · 0 de 2 colores'],
    [2, 1, 30, '2 zonas · 1 de 30 colores'],
  ])('sums up %i zones with %i of %i colours as "%s"', (zones, used, maxColors, text) => {
    expect(resultSummary(zones, used, maxColors)).toBe(text);
  });
});
