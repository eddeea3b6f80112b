// The pipeline's result records, as the worker posts them to the page.

export interface ZoneLabel {
  readonly x: number;
  readonly y: number;
  readonly fontPt: number;
  readonly text: string;
}

export interface Zone {
  readonly id: number;
  readonly color: number;
  readonly area: number;
  readonly label: ZoneLabel | null;
}

export interface FinalColor {
  readonly number: number;
  readonly oklab: readonly [number, number, number];
  readonly rgb: readonly [number, number, number];
  readonly hex: string;
  readonly pixels: number;
}

export interface Puzzle {
  readonly width: number;
  readonly height: number;
  readonly pxPerMm: number;
  readonly detail: number;
  readonly maxColors: number;
  readonly regions: Int32Array;
  readonly colorIndices: Uint8Array;
  readonly zones: readonly Zone[];
  readonly colors: readonly FinalColor[];
}

// Shared chains of points and, per region, rings of directed chain uses (use = 2 × chain,
// plus 1 when walked backwards); -1 stands for the outside of the image.
export interface ContourSet {
  readonly width: number;
  readonly height: number;
  readonly regionCount: number;
  readonly chainCount: number;
  readonly pointOffsets: Uint32Array;
  readonly points: Float64Array;
  readonly chainLeft: Int32Array;
  readonly chainRight: Int32Array;
  readonly chainClosed: Uint8Array;
  readonly regionRingOffsets: Uint32Array;
  readonly ringUseOffsets: Uint32Array;
  readonly ringUses: Uint32Array;
}
