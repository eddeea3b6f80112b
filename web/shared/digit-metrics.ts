// Digit metrics of the label font's regular face, in font units; the worker's pipeline
// carries the same table and measures every label with it.

export interface DigitMetrics {
  readonly family: string;
  readonly style: string;
  readonly unitsPerEm: number;
  readonly ascender: number;
  readonly descender: number;
  readonly capHeight: number;
  /** Advance widths of the digits 0 to 9. */
  readonly digitAdvances: readonly number[];
  /** Lowest and highest ink extent over the ten digit glyphs. */
  readonly digitYMin: number;
  readonly digitYMax: number;
  /** digitYMax − digitYMin: the ink height of any digit string. */
  readonly digitHeight: number;
}

export const regularDigitMetrics: DigitMetrics = {
  family: 'Atkinson Hyperlegible',
  style: 'Regular',
  unitsPerEm: 1000,
  ascender: 950,
  descender: -290,
  capHeight: 668,
  digitAdvances: [648, 402, 549, 574, 614, 583, 598, 510, 615, 598],
  digitYMin: -12,
  digitYMax: 680,
  digitHeight: 692,
};
