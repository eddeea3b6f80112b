// A pipeline result on its page layout becomes two pages: the puzzle (outlines, numbers, frame,
// legend) and the solution (zones filled with their colours, finer outlines, frame, legend).
// Grid coordinates map to the picture's corner plus the coordinate times mmPerPx.
import type { ContourSet, Puzzle } from '../shared/puzzle';
import { chainPoints, regionRingRange, ringPoints } from './contour-reading';
import type { PageLayout } from './layout';
import { ptToMm } from './layout';
import { buildLegend } from './legend';
import {
  frameStrokePt,
  labelColor,
  outlineColor,
  type Page,
  type PageItem,
  type PathItem,
  type PuzzlePages,
  puzzleOutlinePt,
  type RectItem,
  solutionOutlinePt,
  type StrokeStyle,
  type Subpath,
  type TextItem,
} from './page-model';

export interface GridTransform {
  /** The corner of the picture's rectangle, mm. */
  readonly originX: number;
  readonly originY: number;
  /** 1 ÷ pxPerMm. */
  readonly mmPerPx: number;
}

export const pageGridMessage = 'The puzzle and its contours must match the page grid.';

/** A new sequence of the first `count` pairs, mapped to page millimetres. */
export function gridToPage(points: Float64Array, transform: GridTransform, count = points.length >> 1): Float64Array {
  const { originX, originY, mmPerPx } = transform;
  const mapped = new Float64Array(2 * count);
  for (let i = 0; i < 2 * count; i += 2) {
    mapped[i] = originX + points[i]! * mmPerPx;
    mapped[i + 1] = originY + points[i + 1]! * mmPerPx;
  }
  return mapped;
}

/**
 * One subpath a chain between two zones; frame chains (outside on one side) are left out,
 * because the frame draws the picture's edge. A closed chain drops its repeated first point.
 */
export function chainSubpaths(contours: ContourSet, transform: GridTransform): Subpath[] {
  const subpaths: Subpath[] = [];
  for (let chain = 0; chain < contours.chainCount; chain++) {
    if (contours.chainLeft[chain]! < 0 || contours.chainRight[chain]! < 0) continue;
    const points = chainPoints(contours, chain);
    const closed = contours.chainClosed[chain] === 1;
    const count = (points.length >> 1) - (closed ? 1 : 0);
    subpaths.push({ points: gridToPage(points, transform, count), closed });
  }
  return subpaths;
}

/**
 * One path a zone, in zone order, with a closed subpath for each of its rings. Filled even-odd,
 * so holes stay open without knowing which ring is the outer one; a zone without rings keeps
 * its empty item.
 */
export function zoneFillItems(puzzle: Puzzle, contours: ContourSet, transform: GridTransform): PathItem[] {
  return puzzle.zones.map((zone): PathItem => {
    const { start, end } = regionRingRange(contours, zone.id);
    const subpaths: Subpath[] = [];
    for (let ring = start; ring < end; ring++) {
      subpaths.push({ points: gridToPage(ringPoints(contours, ring), transform), closed: true });
    }
    return { kind: 'path', subpaths, fill: puzzle.colors[zone.color]!.hex, fillRule: 'evenodd', stroke: null };
  });
}

/** One centred number a labelled zone; the label already sits at a pixel centre. */
export function labelItems(puzzle: Puzzle, transform: GridTransform): TextItem[] {
  const { originX, originY, mmPerPx } = transform;
  const items: TextItem[] = [];
  for (const { label } of puzzle.zones) {
    if (label === null) continue;
    items.push({
      kind: 'text',
      text: label.text,
      weight: 'regular',
      sizePt: label.fontPt,
      color: labelColor,
      x: originX + label.x * mmPerPx,
      y: originY + label.y * mmPerPx,
      anchor: 'center',
    });
  }
  return items;
}

export function roundStroke(widthPt: number): StrokeStyle {
  return { color: outlineColor, widthMm: ptToMm(widthPt), join: 'round', cap: 'round' };
}

export function composePages(layout: PageLayout, puzzle: Puzzle, contours: ContourSet): PuzzlePages {
  if (
    puzzle.width !== layout.gridWidth ||
    contours.width !== layout.gridWidth ||
    puzzle.height !== layout.gridHeight ||
    contours.height !== layout.gridHeight ||
    puzzle.pxPerMm !== layout.pxPerMm
  ) {
    throw new RangeError(pageGridMessage);
  }
  const rect = layout.puzzleRect;
  const transform: GridTransform = { originX: rect.x, originY: rect.y, mmPerPx: 1 / layout.pxPerMm };

  const outlines = chainSubpaths(contours, transform);
  const frame: RectItem = {
    kind: 'rect',
    x: rect.x,
    y: rect.y,
    width: rect.width,
    height: rect.height,
    fill: null,
    stroke: { color: outlineColor, widthMm: ptToMm(frameStrokePt), join: 'miter', cap: 'butt' },
  };
  const legend = buildLegend(
    layout,
    puzzle.colors.map(({ number, hex }) => ({ number, hex })),
  );
  const outlinePath = (widthPt: number): PathItem => ({
    kind: 'path',
    subpaths: outlines,
    fill: null,
    fillRule: 'nonzero',
    stroke: roundStroke(widthPt),
  });

  const page = (items: PageItem[]): Page => ({ widthMm: layout.pageWidthMm, heightMm: layout.pageHeightMm, items });
  return {
    puzzle: page([outlinePath(puzzleOutlinePt), frame, ...labelItems(puzzle, transform), ...legend]),
    solution: page([...zoneFillItems(puzzle, contours, transform), outlinePath(solutionOutlinePt), frame, ...legend]),
  };
}
