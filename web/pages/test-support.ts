// Hand-made records for the page tests: contour sets written chain by chain, puzzles, layouts
// of any grid size, and a seeded generator so that a random case reproduces.
import type { ContourSet, FinalColor, Puzzle, Zone, ZoneLabel } from '../shared/puzzle';
import { computePageLayout, type PageLayout } from './layout';

/** mulberry32. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface ChainSpec {
  /** x, y pairs in grid pixels; a closed chain repeats its first point at its end. */
  readonly points: readonly number[];
  readonly left: number;
  readonly right: number;
  readonly closed?: boolean;
}

/** `rings[r]` lists region r's rings, each a list of uses (2 × chain, plus 1 backwards). */
export function contourSetOf(width: number, height: number, chains: readonly ChainSpec[], rings: readonly (readonly number[][])[]): ContourSet {
  const pointOffsets = new Uint32Array(chains.length + 1);
  chains.forEach((chain, c) => (pointOffsets[c + 1] = pointOffsets[c]! + chain.points.length / 2));
  const regionRingOffsets = new Uint32Array(rings.length + 1);
  rings.forEach((regionRings, r) => (regionRingOffsets[r + 1] = regionRingOffsets[r]! + regionRings.length));
  const allRings = rings.flat();
  const ringUseOffsets = new Uint32Array(allRings.length + 1);
  allRings.forEach((uses, k) => (ringUseOffsets[k + 1] = ringUseOffsets[k]! + uses.length));
  return {
    width,
    height,
    regionCount: rings.length,
    chainCount: chains.length,
    pointOffsets,
    points: Float64Array.from(chains.flatMap((chain) => chain.points)),
    chainLeft: Int32Array.from(chains.map((chain) => chain.left)),
    chainRight: Int32Array.from(chains.map((chain) => chain.right)),
    chainClosed: Uint8Array.from(chains.map((chain) => (chain.closed ? 1 : 0))),
    regionRingOffsets,
    ringUseOffsets,
    ringUses: Uint32Array.from(allRings.flat()),
  };
}

// Region 0 | region 1, side by side: chain 0 the frame round region 1, chain 1 the border
// between them (top to bottom, region 1 on its left), chain 2 the frame round region 0.
export const twoByOne = contourSetOf(
  2,
  1,
  [
    { points: [1, 0, 2, 0, 2, 1, 1, 1], left: -1, right: 1 },
    { points: [1, 0, 1, 1], left: 1, right: 0 },
    { points: [1, 0, 0, 0, 0, 1, 1, 1], left: 0, right: -1 },
  ],
  [[[3, 4]], [[1, 2]]],
);

// A 3 × 3 region 0 with region 1 in its middle: region 0 has an outer ring and a hole.
export const holeChains: readonly ChainSpec[] = [
  { points: [0, 0, 3, 0, 3, 3, 0, 3, 0, 0], left: -1, right: 0, closed: true },
  { points: [1, 1, 2, 1, 2, 2, 1, 2, 1, 1], left: 0, right: 1, closed: true },
];
export const threeByThreeWithHole = contourSetOf(3, 3, holeChains, [[[1], [2]], [[3]]]);

// One zone: only the frame.
export const oneZone = contourSetOf(1, 1, [{ points: [0, 0, 1, 0, 1, 1, 0, 1, 0, 0], left: -1, right: 0, closed: true }], [[[1]]]);

export function finalColor(number: number, hex: string): FinalColor {
  const rgb = [1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16)) as [number, number, number];
  return { number, oklab: [0.5, 0, 0], rgb, hex, pixels: 1 };
}

export function zone(id: number, color: number, label: ZoneLabel | null = null): Zone {
  return { id, color, area: 1, label };
}

export function puzzleOf(width: number, height: number, zones: readonly Zone[], colors: readonly FinalColor[]): Puzzle {
  return {
    width,
    height,
    pxPerMm: 5,
    detail: 4,
    maxColors: colors.length,
    regions: new Int32Array(width * height),
    colorIndices: new Uint8Array(width * height),
    zones,
    colors,
  };
}

/** An A4 portrait layout whose grid and picture are of the given size. */
export function layoutForGrid(gridWidth: number, gridHeight: number, maxColors = 12): PageLayout {
  const layout = computePageLayout({ paper: 'a4', imageWidth: 900, imageHeight: 1200, maxColors });
  const box = layout.puzzleBox;
  const [w, h] = [gridWidth / 5, gridHeight / 5];
  const puzzleRect = { x: 12 + (box.width - w) / 2, y: 12 + (box.height - h) / 2, width: w, height: h };
  return { ...layout, puzzleRect, gridWidth, gridHeight };
}
