// Where everything goes on the sheet: orientation, page size, the picture's box and rectangle,
// the legend block and the pipeline's grid size at 5 pixels a millimetre. Every step runs in
// the written order, because the PDF's rounding to two decimals shows the last bits.
import { detailLevels } from '../shared/detail-levels';

export type PaperKey = 'a4' | 'letter';
export type Orientation = 'portrait' | 'landscape';

/** Portrait sizes in millimetres. */
export const paperSizes: Readonly<Record<PaperKey, { readonly widthMm: number; readonly heightMm: number }>> = {
  a4: { widthMm: 210, heightMm: 297 },
  letter: { widthMm: 215.9, heightMm: 279.4 },
};

export const mmPerInch = 25.4;
export const ptPerInch = 72;
/** Added before the grid limits are floored, so that 199.4 × 5 = 996.9999999999999 keeps its pixel. */
export const floorEpsilon = 1e-9;

const marginMm = 12;
const gridPxPerMm = 5;
const legendBaseMm = 6;
const legendRowMm = 10;
const landscapeAspect = 1.15;
const minColors = 2;
const maxColors = 30;
const minImageSidePx = 100;
const maxAspect = 20;

/** A rectangle in page millimetres, origin at the page's top-left corner, y downwards. */
export interface MmRect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface LayoutRequest {
  readonly paper: PaperKey;
  /** Natural size of the source image in pixels, after its orientation is applied. */
  readonly imageWidth: number;
  readonly imageHeight: number;
  readonly maxColors: number;
  /** "auto" when absent. */
  readonly orientation?: Orientation | 'auto';
}

export interface PageLayout {
  readonly paper: PaperKey;
  readonly orientation: Orientation;
  readonly pageWidthMm: number;
  readonly pageHeightMm: number;
  readonly marginMm: number;
  readonly puzzleBox: MmRect;
  readonly puzzleRect: MmRect;
  readonly legendRect: MmRect;
  readonly legendColumns: number;
  readonly legendRows: number;
  readonly pxPerMm: number;
  readonly gridWidth: number;
  readonly gridHeight: number;
}

export const imageSizeMessage = 'The image must have a positive width and height.';
export const maxColorsMessage = 'The maximum number of colors must be an integer from 2 to 30.';

// Both divide first: the order fixes the last bits that the PDF writer rounds.
export function mmToPt(mm: number): number {
  return (mm / mmPerInch) * ptPerInch;
}

export function ptToMm(pt: number): number {
  return (pt / ptPerInch) * mmPerInch;
}

export function isValidDetail(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 1 && (value as number) <= detailLevels.length;
}

export function isValidMaxColors(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= minColors && (value as number) <= maxColors;
}

export function isLargeEnough(width: number, height: number): boolean {
  return Math.min(width, height) >= minImageSidePx;
}

/** Exactly 20:1 still passes. */
export function isPrintableAspect(width: number, height: number): boolean {
  return Math.max(width, height) <= maxAspect * Math.min(width, height);
}

export function chooseOrientation(width: number, height: number, orientation: Orientation | 'auto' = 'auto'): Orientation {
  if (orientation !== 'auto') return orientation;
  return width / height > landscapeAspect ? 'landscape' : 'portrait';
}

export function pageSizeMm(paper: PaperKey, orientation: Orientation): { readonly widthMm: number; readonly heightMm: number } {
  const { widthMm, heightMm } = paperSizes[paper];
  return orientation === 'portrait' ? { widthMm, heightMm } : { widthMm: heightMm, heightMm: widthMm };
}

export function legendColumnCount(orientation: Orientation): number {
  return orientation === 'portrait' ? 6 : 8;
}

export function legendHeightMm(maxColors: number, orientation: Orientation): number {
  return legendBaseMm + Math.ceil(maxColors / legendColumnCount(orientation)) * legendRowMm;
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

export function computePageLayout(request: LayoutRequest): PageLayout {
  const { paper, imageWidth, imageHeight } = request;
  // An infinite side would pass a plain "greater than 0" and make the grid NaN.
  if (!(Number.isFinite(imageWidth) && imageWidth > 0 && Number.isFinite(imageHeight) && imageHeight > 0)) {
    throw new RangeError(imageSizeMessage);
  }
  if (!isValidMaxColors(request.maxColors)) throw new RangeError(maxColorsMessage);

  const orientation = chooseOrientation(imageWidth, imageHeight, request.orientation);
  const { widthMm: pageW, heightMm: pageH } = pageSizeMm(paper, orientation);
  const columns = legendColumnCount(orientation);
  const rows = Math.ceil(request.maxColors / columns);
  const legendH = legendBaseMm + rows * legendRowMm;

  const boxW = pageW - 2 * marginMm;
  const boxH = pageH - 2 * marginMm - legendH;
  const puzzleBox: MmRect = { x: marginMm, y: marginMm, width: boxW, height: boxH };
  const legendRect: MmRect = { x: marginMm, y: pageH - marginMm - legendH, width: boxW, height: legendH };

  const scale = Math.min(boxW / imageWidth, boxH / imageHeight);
  const maxW = Math.floor(boxW * gridPxPerMm + floorEpsilon);
  const maxH = Math.floor(boxH * gridPxPerMm + floorEpsilon);
  const gridWidth = clamp(Math.round(imageWidth * scale * gridPxPerMm), 1, maxW);
  const gridHeight = clamp(Math.round(imageHeight * scale * gridPxPerMm), 1, maxH);

  const w = gridWidth / gridPxPerMm;
  const h = gridHeight / gridPxPerMm;
  const puzzleRect: MmRect = { x: marginMm + (boxW - w) / 2, y: marginMm + (boxH - h) / 2, width: w, height: h };

  return {
    paper,
    orientation,
    pageWidthMm: pageW,
    pageHeightMm: pageH,
    marginMm,
    puzzleBox,
    puzzleRect,
    legendRect,
    legendColumns: columns,
    legendRows: rows,
    pxPerMm: gridPxPerMm,
    gridWidth,
    gridHeight,
  };
}
