// The five detail levels; the worker's pipeline carries the same table.

export interface DetailLevel {
  readonly level: number;
  readonly minWidthMm: number;
  readonly minAreaMm2: number;
  readonly preferredFontPt: number;
  readonly expectedZones: number;
}

export const detailLevels: readonly DetailLevel[] = [
  { level: 1, minWidthMm: 6, minAreaMm2: 40, preferredFontPt: 10, expectedZones: 24 },
  { level: 2, minWidthMm: 4.5, minAreaMm2: 22, preferredFontPt: 9, expectedZones: 40 },
  { level: 3, minWidthMm: 3.5, minAreaMm2: 14, preferredFontPt: 8.5, expectedZones: 56 },
  { level: 4, minWidthMm: 2.8, minAreaMm2: 10, preferredFontPt: 8, expectedZones: 60 },
  { level: 5, minWidthMm: 2.2, minAreaMm2: 8, preferredFontPt: 7.5, expectedZones: 58 },
];
