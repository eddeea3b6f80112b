// The page model: a page is a list of paths, rectangles and texts in millimetres (y downwards),
// so that the preview, the PNG and the PDF draw exactly the same thing. Colours are "#rrggbb";
// null is "none". Pages are never changed after composition, so they may share items.
import type { MmRect } from './layout';

export type LineJoin = 'miter' | 'round' | 'bevel';
export type LineCap = 'butt' | 'round' | 'square';
export type FillRule = 'nonzero' | 'evenodd';
export type TextWeight = 'regular' | 'bold';
/** "left-middle" and "center" only for digit strings. */
export type TextAnchor = 'left-baseline' | 'left-middle' | 'center';

export interface StrokeStyle {
  readonly color: string;
  readonly widthMm: number;
  readonly join: LineJoin;
  readonly cap: LineCap;
}

export interface Subpath {
  /** x, y pairs in page millimetres. */
  readonly points: Float64Array;
  /** The last point joins back to the first, which is not repeated. */
  readonly closed: boolean;
}

export interface PathItem {
  readonly kind: 'path';
  /** May be empty: such an item draws nothing. */
  readonly subpaths: readonly Subpath[];
  readonly fill: string | null;
  readonly fillRule: FillRule;
  readonly stroke: StrokeStyle | null;
}

export interface RectItem {
  readonly kind: 'rect';
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  /** Filled with the non-zero rule. */
  readonly fill: string | null;
  readonly stroke: StrokeStyle | null;
}

export interface TextItem {
  readonly kind: 'text';
  readonly text: string;
  readonly weight: TextWeight;
  readonly sizePt: number;
  readonly color: string;
  /** The anchor point in millimetres. */
  readonly x: number;
  readonly y: number;
  readonly anchor: TextAnchor;
}

export type PageItem = PathItem | RectItem | TextItem;

export interface Page {
  readonly widthMm: number;
  readonly heightMm: number;
  /** In painting order, first painted first. */
  readonly items: readonly PageItem[];
}

/** Two pages of the same size. */
export interface PuzzlePages {
  readonly puzzle: Page;
  readonly solution: Page;
}

export interface TextRun {
  /** One digit, or the whole text when it is not a digit string. */
  readonly text: string;
  /** Left edge of the run's advance, mm. */
  readonly x: number;
}

export interface TextLayout {
  readonly runs: readonly TextRun[];
  /** The baseline's y, mm. */
  readonly baseline: number;
  /** The runs' advances across, the digits' ink extent down; null for a text that is not a digit string. */
  readonly box: MmRect | null;
}

export const outlineColor = '#4d4d4d';
export const puzzleOutlinePt = 0.5;
export const solutionOutlinePt = 0.25;
export const frameStrokePt = 0.75;
export const labelColor = '#5c5c5c';
export const legendTitle = 'Leyenda';
export const legendTextColor = '#333333';
export const swatchStrokeColor = '#4d4d4d';
export const swatchStrokePt = 0.5;
export const swatchGapMm = 1.5;
