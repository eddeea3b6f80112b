// Composition of real pipeline results: a photograph laid out on its page and run through the
// WebAssembly pipeline, and small generated grids at every detail level.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { readPng } from '../../tools/png-read';
import { embeddedPipeline } from '../pipeline/embedded-pipeline';
import { testGrid } from '../pipeline/test-grid';
import type { PipelineBuild } from '../pipeline/wasm-pipeline';
import type { ContourSet, Puzzle } from '../shared/puzzle';
import { composePages, type GridTransform } from './compose';
import { ringPoints } from './contour-reading';
import { computePageLayout, type PageLayout } from './layout';
import type { PageItem, PathItem, PuzzlePages, RectItem, Subpath, TextItem } from './page-model';
import { layoutForGrid } from './test-support';

function runPipeline(width: number, height: number, pixels: Uint8Array, maxColors: number, detail: number): PipelineBuild {
  const request = { width, height, pixels, maxColors, detail, detailText: null, pxPerMm: 5 };
  return embeddedPipeline().run(request, () => {});
}

const isPath = (item: PageItem): item is PathItem => item.kind === 'path';
const isText = (item: PageItem): item is TextItem => item.kind === 'text';

// Even-odd coverage of every pixel centre, row by row: counts[pixel] is the number of zone fills
// that cover it, covered[zone] the pixels that its fill covers. A crossing is computed from the
// edge's upper end, so that the two zones beside a shared edge get the same bits, and an edge
// counts for a row when the centre lies in [upper y, lower y).
function rasterizeFills(fills: readonly PathItem[], width: number, height: number, transform: GridTransform) {
  const { originX, originY, mmPerPx } = transform;
  const centreX = (column: number) => originX + (column + 0.5) * mmPerPx;
  const centreY = (row: number) => originY + (row + 0.5) * mmPerPx;
  const counts = new Uint8Array(width * height);
  const covered = fills.map(() => [] as number[]);
  const crossings: number[][] = Array.from({ length: height }, () => []);
  fills.forEach((fill, zone) => {
    const touched = new Set<number>();
    for (const { points } of fill.subpaths) {
      for (let i = 0; i < points.length; i += 2) {
        const j = (i + 2) % points.length;
        let [ax, ay, bx, by] = [points[i]!, points[i + 1]!, points[j]!, points[j + 1]!];
        if (ay === by) continue;
        if (ay > by) [ax, ay, bx, by] = [bx, by, ax, ay];
        let row = Math.max(0, Math.floor((ay - originY) / mmPerPx) - 1);
        while (row < height && centreY(row) < ay) row++;
        for (; row < height && centreY(row) < by; row++) {
          crossings[row]!.push(ax + ((centreY(row) - ay) * (bx - ax)) / (by - ay));
          touched.add(row);
        }
      }
    }
    for (const row of touched) {
      const xs = crossings[row]!.sort((a, b) => a - b);
      for (let k = 0; k + 1 < xs.length; k += 2) {
        // Inside where an odd number of crossings lie strictly left of the centre.
        let column = Math.max(0, Math.floor((xs[k]! - originX) / mmPerPx) - 1);
        while (column < width && centreX(column) <= xs[k]!) column++;
        for (; column < width && centreX(column) <= xs[k + 1]!; column++) {
          counts[row * width + column]! += 1;
          covered[zone]!.push(row * width + column);
        }
      }
      crossings[row] = [];
    }
  });
  return { counts, covered };
}

// Each ring's uses, walked in full, join end to start; the outline is their walks less each
// walk's last point.
function referenceRing(contours: ContourSet, ring: number): number[] {
  const walks: number[][] = [];
  for (let i = contours.ringUseOffsets[ring]!; i < contours.ringUseOffsets[ring + 1]!; i++) {
    const use = contours.ringUses[i]!;
    const chain = use >> 1;
    const pairs: number[][] = [];
    for (let p = contours.pointOffsets[chain]!; p < contours.pointOffsets[chain + 1]!; p++) {
      pairs.push([contours.points[2 * p]!, contours.points[2 * p + 1]!]);
    }
    walks.push((use % 2 === 1 ? pairs.reverse() : pairs).flat());
  }
  walks.forEach((walk, i) => {
    const next = walks[(i + 1) % walks.length]!;
    expect(walk.slice(-2)).toEqual(next.slice(0, 2));
  });
  return walks.flatMap((walk) => walk.slice(0, -2));
}

function checkPages(layout: PageLayout, puzzle: Puzzle, contours: ContourSet, pages: PuzzlePages): void {
  const { puzzle: page, solution } = pages;
  const zones = puzzle.zones;
  const labelled = zones.filter((zone) => zone.label !== null);
  const colorCount = puzzle.colors.length;
  expect(page.items).toHaveLength(2 + labelled.length + 1 + 2 * colorCount);
  expect(solution.items).toHaveLength(zones.length + 2 + 1 + 2 * colorCount);
  for (const { widthMm, heightMm } of [page, solution]) expect([widthMm, heightMm]).toEqual([layout.pageWidthMm, layout.pageHeightMm]);

  // The outlines, frame and legend are the same items on both pages.
  const outlines = page.items[0] as PathItem;
  const fineOutlines = solution.items[zones.length] as PathItem;
  expect(fineOutlines.subpaths).toBe(outlines.subpaths);
  expect(solution.items[zones.length + 1]).toBe(page.items[1]);
  expect(solution.items.slice(zones.length + 2)).toEqual(page.items.slice(2 + labelled.length));

  const rect = layout.puzzleRect;
  const inside = (x: number, y: number) =>
    x >= rect.x - 1e-9 && x <= rect.x + rect.width + 1e-9 && y >= rect.y - 1e-9 && y <= rect.y + rect.height + 1e-9;
  const interior = [...contours.chainLeft].filter((left, c) => left >= 0 && contours.chainRight[c]! >= 0).length;
  expect(outlines.subpaths).toHaveLength(interior);
  for (const { points } of outlines.subpaths) {
    for (let i = 0; i < points.length; i += 2) expect(inside(points[i]!, points[i + 1]!)).toBe(true);
  }
  expect(page.items[1]).toMatchObject({ kind: 'rect', ...rect } satisfies Partial<RectItem>);

  // One label a labelled zone, in zone order, inside the picture.
  const labels = page.items.slice(2, 2 + labelled.length);
  expect(labels.every(isText)).toBe(true);
  labels.forEach((label, i) => {
    expect((label as TextItem).text).toBe(labelled[i]!.label!.text);
    expect(inside((label as TextItem).x, (label as TextItem).y)).toBe(true);
  });

  // One fill a zone, in zone order, a closed subpath for each ring read in full.
  const fills = solution.items.slice(0, zones.length);
  expect(fills.every(isPath)).toBe(true);
  const transform = { originX: rect.x, originY: rect.y, mmPerPx: 1 / layout.pxPerMm };
  zones.forEach((zone, i) => {
    const fill = fills[i] as PathItem;
    const first = contours.regionRingOffsets[zone.id]!;
    const rings = contours.regionRingOffsets[zone.id + 1]! - first;
    expect([fill.fill, fill.fillRule, fill.stroke, fill.subpaths.length]).toEqual([puzzle.colors[zone.color]!.hex, 'evenodd', null, rings]);
    fill.subpaths.forEach((subpath: Subpath, k) => {
      expect(subpath.closed).toBe(true);
      expect([...ringPoints(contours, first + k)]).toEqual(referenceRing(contours, first + k));
    });
  });

  // The fills tile the picture: every pixel centre lies in exactly one of them, and each zone's
  // fill covers its own pixels as faithfully as the tracing promised.
  const { counts, covered } = rasterizeFills(fills as PathItem[], layout.gridWidth, layout.gridHeight, transform);
  expect(counts.every((count) => count === 1)).toBe(true);
  const areas = new Array<number>(zones.length).fill(0);
  for (const id of puzzle.regions) areas[id]! += 1;
  zones.forEach((zone, i) => {
    const own = covered[i]!.filter((pixel) => puzzle.regions[pixel] === zone.id).length;
    const union = covered[i]!.length + areas[zone.id]! - own;
    expect(own / union, `zone ${zone.id}`).toBeGreaterThanOrEqual(0.98);
    if (zone.label !== null) {
      const pixel = (zone.label.y - 0.5) * layout.gridWidth + (zone.label.x - 0.5);
      expect(covered[i]!.includes(pixel), `label of zone ${zone.id}`).toBe(true);
    }
  });
}

const repoPath = (path: string) => fileURLToPath(new URL(`../../${path}`, import.meta.url));

describe('composePages on a photograph', () => {
  it('composes the detail-5 result of its A4 page grid', () => {
    const photo = readPng(repoPath('tools/fixtures/coffee.png'));
    const layout = computePageLayout({ paper: 'a4', imageWidth: photo.width, imageHeight: photo.height, maxColors: 12 });
    expect([layout.gridWidth, layout.gridHeight]).toEqual([1200, 800]);
    const gridName = `build/fixtures/coffee-${layout.gridWidth}x${layout.gridHeight}.png`;
    if (!existsSync(repoPath(gridName))) throw new Error(`${gridName} is missing: make grids`);
    const grid = readPng(repoPath(gridName));
    const { puzzle, contours } = runPipeline(grid.width, grid.height, grid.rgba, 12, 5);
    expect(puzzle.zones.length).toBeGreaterThan(50);

    const pages = composePages(layout, puzzle, contours);
    checkPages(layout, puzzle, contours, pages);
    const numbers = pages.puzzle.items.slice(-2 * puzzle.colors.length).filter(isText);
    expect(numbers.map((item) => item.text)).toEqual(puzzle.colors.map((color) => String(color.number)));
  });
});

describe('composePages on generated grids', () => {
  it.each([
    { width: 160, height: 120, colors: 6, detail: 5, seed: 1 },
    { width: 200, height: 90, colors: 12, detail: 3, seed: 2 },
    { width: 90, height: 220, colors: 4, detail: 1, seed: 3 },
    { width: 240, height: 240, colors: 30, detail: 4, seed: 4 },
  ])('$width × $height, $colors colours, detail $detail', ({ width, height, colors, detail, seed }) => {
    const { puzzle, contours } = runPipeline(width, height, testGrid(width, height, seed), colors, detail);
    const layout = layoutForGrid(width, height, colors);
    checkPages(layout, puzzle, contours, composePages(layout, puzzle, contours));
  });
});
