import { describe, expect, it } from 'vitest';
import type { ContourSet, Puzzle } from '../shared/puzzle';
import { chainSubpaths, composePages, type GridTransform, gridToPage, labelItems, roundStroke, zoneFillItems } from './compose';
import type { PageItem, PathItem, Subpath } from './page-model';
import {
  contourSetOf,
  finalColor,
  holeChains,
  layoutForGrid,
  oneZone,
  puzzleOf,
  threeByThreeWithHole,
  twoByOne,
  zone,
} from './test-support';

const unit: GridTransform = { originX: 0, originY: 0, mmPerPx: 1 };
const colors = [finalColor(1, '#aa0000'), finalColor(2, '#00bb00')];

// Even-odd: inside when a ray to the left crosses the subpaths an odd number of times.
function evenOddContains(subpaths: readonly Subpath[], x: number, y: number): boolean {
  let inside = false;
  for (const { points } of subpaths) {
    for (let i = 0; i < points.length; i += 2) {
      const j = (i + 2) % points.length;
      const [x0, y0, x1, y1] = [points[i]!, points[i + 1]!, points[j]!, points[j + 1]!];
      if (y0 <= y !== y1 <= y && x0 + ((y - y0) * (x1 - x0)) / (y1 - y0) < x) inside = !inside;
    }
  }
  return inside;
}

const pairs = (points: Float64Array) => [...points];

// A chain of a set, to build another set from.
function chainOf(set: ContourSet, c: number) {
  const from = set.pointOffsets[c]!;
  const to = set.pointOffsets[c + 1]!;
  return { points: [...set.points.subarray(2 * from, 2 * to)], left: set.chainLeft[c]!, right: set.chainRight[c]!, closed: set.chainClosed[c] === 1 };
}

describe('gridToPage', () => {
  // 3 × 0.2 is 0.6000000000000001 where 3 ÷ 5 would be 0.6: the grid is multiplied out.
  it('maps to the corner plus the coordinate times mmPerPx', () => {
    const transform = { originX: 10, originY: 20, mmPerPx: 0.2 };
    expect(pairs(gridToPage(Float64Array.of(3, 3, 0, 7), { ...transform, originX: 0, originY: 0 }))).toEqual([
      0.6000000000000001, 0.6000000000000001, 0, 1.4000000000000001,
    ]);
    expect(pairs(gridToPage(Float64Array.of(1, 2, 3, 4, 5, 6), transform, 2))).toEqual([10.2, 20.4, 10.6, 20.8]);
  });

  it('returns a new array', () => {
    const grid = Float64Array.of(1, 2);
    const mapped = gridToPage(grid, unit);
    expect(mapped).not.toBe(grid);
    expect(pairs(mapped)).toEqual([1, 2]);
  });
});

describe('chainSubpaths', () => {
  it('keeps the chains between two zones and leaves the frame chains out', () => {
    expect(chainSubpaths(twoByOne, unit)).toEqual([{ points: Float64Array.of(1, 0, 1, 1), closed: false }]);
  });

  it('drops the repeated point of a closed chain and marks it closed', () => {
    expect(chainSubpaths(threeByThreeWithHole, { originX: 1, originY: 2, mmPerPx: 0.5 })).toEqual([
      { points: Float64Array.of(1.5, 2.5, 2, 2.5, 2, 3, 1.5, 3), closed: true },
    ]);
  });

  it('draws nothing for a lone zone', () => {
    expect(chainSubpaths(oneZone, unit)).toEqual([]);
  });
});

describe('zoneFillItems', () => {
  const holePuzzle = puzzleOf(3, 3, [zone(0, 1), zone(1, 0)], colors);

  it('fills each zone with one closed subpath a ring, even-odd, without a pen', () => {
    const [outer, inner] = zoneFillItems(holePuzzle, threeByThreeWithHole, unit);
    expect(outer).toEqual({
      kind: 'path',
      subpaths: [
        { points: Float64Array.of(0, 0, 0, 3, 3, 3, 3, 0), closed: true },
        { points: Float64Array.of(1, 1, 2, 1, 2, 2, 1, 2), closed: true },
      ],
      fill: '#00bb00',
      fillRule: 'evenodd',
      stroke: null,
    });
    expect(inner!.subpaths).toHaveLength(1);
    expect(inner!.fill).toBe('#aa0000');
  });

  // Which ring comes first does not matter: here the hole is region 0's first ring.
  it.each([
    { name: 'outer ring first', set: threeByThreeWithHole },
    { name: 'hole first', set: contourSetOf(3, 3, [holeChains[1]!, holeChains[0]!], [[[0], [3]], [[1]]]) },
  ])('leaves the hole open ($name)', ({ set }) => {
    const [outer, inner] = zoneFillItems(holePuzzle, set, unit);
    for (let y = 0; y < 3; y++) {
      for (let x = 0; x < 3; x++) {
        const middle = x === 1 && y === 1;
        expect(evenOddContains(outer!.subpaths, x + 0.5, y + 0.5)).toBe(!middle);
        expect(evenOddContains(inner!.subpaths, x + 0.5, y + 0.5)).toBe(middle);
      }
    }
  });

  it('keeps an empty item for a zone without rings', () => {
    const set = contourSetOf(2, 1, [0, 1, 2].map((c) => chainOf(twoByOne, c)), [[[3, 4]], [[1, 2]], []]);
    const items = zoneFillItems(puzzleOf(2, 1, [zone(0, 0), zone(1, 1), zone(2, 0)], colors), set, unit);
    expect(items.map((item) => item.subpaths.length)).toEqual([1, 1, 0]);
  });
});

describe('labelItems', () => {
  it('centres a regular number on each labelled zone, already at its pixel centre', () => {
    const puzzle = puzzleOf(
      3,
      3,
      [zone(0, 1, { x: 0.5, y: 2.5, fontPt: 8, text: '2' }), zone(1, 0), zone(2, 0, { x: 1.5, y: 1.5, fontPt: 7.5, text: '1' })],
      colors,
    );
    expect(labelItems(puzzle, { originX: 10, originY: 20, mmPerPx: 0.2 })).toEqual([
      { kind: 'text', text: '2', weight: 'regular', sizePt: 8, color: '#5c5c5c', x: 10.1, y: 20.5, anchor: 'center' },
      { kind: 'text', text: '1', weight: 'regular', sizePt: 7.5, color: '#5c5c5c', x: 10.3, y: 20.3, anchor: 'center' },
    ]);
  });
});

describe('roundStroke', () => {
  it.each([
    { pt: 0.5, widthMm: 0.17638888888888887 },
    { pt: 0.25, widthMm: 0.08819444444444444 },
  ])('is a round $pt pt outline pen', ({ pt, widthMm }) => {
    expect(roundStroke(pt)).toEqual({ color: '#4d4d4d', widthMm, join: 'round', cap: 'round' });
  });
});

describe('composePages', () => {
  const kinds = (items: readonly PageItem[]) => items.map((item) => item.kind);

  it('composes the puzzle and the solution of a zone with a hole', () => {
    const layout = layoutForGrid(3, 3);
    const label = { x: 1.5, y: 1.5, fontPt: 8, text: '1' };
    const puzzle = puzzleOf(3, 3, [zone(0, 1), zone(1, 0, label)], colors);
    const { puzzle: page, solution } = composePages(layout, puzzle, threeByThreeWithHole);
    const rect = layout.puzzleRect;

    // Outlines, frame, one label, the title and two legend cells.
    expect(kinds(page.items)).toEqual(['path', 'rect', 'text', 'text', 'text', 'rect', 'text', 'rect']);
    const outlines = page.items[0] as PathItem;
    expect(outlines).toEqual({
      kind: 'path',
      subpaths: chainSubpaths(threeByThreeWithHole, { originX: rect.x, originY: rect.y, mmPerPx: 0.2 }),
      fill: null,
      fillRule: 'nonzero',
      stroke: { color: '#4d4d4d', widthMm: 0.17638888888888887, join: 'round', cap: 'round' },
    });
    expect(outlines.subpaths[0]!.points[0]).toBe(rect.x + 0.2);
    const frame = { ...rect, kind: 'rect', fill: null, stroke: { color: '#4d4d4d', widthMm: 0.2645833333333333, join: 'miter', cap: 'butt' } };
    expect(page.items[1]).toEqual(frame);
    expect(page.items[2]).toMatchObject({ text: '1', x: rect.x + 1.5 * 0.2, y: rect.y + 1.5 * 0.2, anchor: 'center' });

    // Two fills, the finer outlines, the frame and the same legend.
    expect(kinds(solution.items)).toEqual(['path', 'path', 'path', 'rect', 'text', 'text', 'rect', 'text', 'rect']);
    expect((solution.items[0] as PathItem).fill).toBe('#00bb00');
    expect((solution.items[1] as PathItem).fill).toBe('#aa0000');
    const fineOutlines = solution.items[2] as PathItem;
    expect(fineOutlines.subpaths).toBe(outlines.subpaths);
    expect(fineOutlines.stroke).toEqual({ color: '#4d4d4d', widthMm: 0.08819444444444444, join: 'round', cap: 'round' });
    expect(solution.items[3]).toEqual(frame);
    expect(solution.items.slice(4)).toEqual(page.items.slice(3));
    expect(page.items[4]).toMatchObject({ text: '1' });
    expect(page.items[5]).toMatchObject({ fill: '#aa0000' });
    expect(page.items[7]).toMatchObject({ fill: '#00bb00' });

    for (const { widthMm, heightMm } of [page, solution]) expect([widthMm, heightMm]).toEqual([210, 297]);
  });

  it('shows only the frame, the number and the legend for a lone zone', () => {
    const label = { x: 0.5, y: 0.5, fontPt: 8, text: '1' };
    const { puzzle: page, solution } = composePages(layoutForGrid(1, 1), puzzleOf(1, 1, [zone(0, 0, label)], colors.slice(0, 1)), oneZone);
    expect(kinds(page.items)).toEqual(['path', 'rect', 'text', 'text', 'text', 'rect']);
    expect((page.items[0] as PathItem).subpaths).toEqual([]);
    expect(kinds(solution.items)).toEqual(['path', 'path', 'rect', 'text', 'text', 'rect']);
  });

  // A puzzle page has 2 + (labelled zones) + 1 + 2 × (colours) items, a solution page
  // (zones) + 2 + 1 + 2 × (colours); a zone without rings and one without label still count.
  it('counts every zone, with or without rings, and only labelled ones on the puzzle', () => {
    const set = contourSetOf(2, 1, [0, 1, 2].map((c) => chainOf(twoByOne, c)), [[[3, 4]], [[1, 2]], []]);
    const puzzle = puzzleOf(2, 1, [zone(0, 0), zone(1, 1), zone(2, 1)], colors);
    const pages = composePages(layoutForGrid(2, 1), puzzle, set);
    expect(pages.puzzle.items).toHaveLength(2 + 0 + 1 + 2 * 2);
    expect(kinds(pages.puzzle.items).slice(0, 3)).toEqual(['path', 'rect', 'text']);
    expect(pages.solution.items).toHaveLength(3 + 2 + 1 + 2 * 2);
    expect((pages.solution.items[2] as PathItem).subpaths).toEqual([]);
  });

  const matching: { name: string; puzzle?: Partial<Puzzle>; contours?: Partial<ContourSet> }[] = [
    { name: 'a puzzle one pixel wider', puzzle: { width: 4 } },
    { name: 'contours one pixel wider', contours: { width: 4 } },
    { name: 'a puzzle one pixel taller', puzzle: { height: 4 } },
    { name: 'contours one pixel taller', contours: { height: 2 } },
    { name: 'a puzzle at 4 pixels a millimetre', puzzle: { pxPerMm: 4 } },
  ];
  it.each(matching)('refuses $name', (fields) => {
    const puzzle = { ...puzzleOf(3, 3, [zone(0, 1), zone(1, 0)], colors), ...fields.puzzle };
    const contours = { ...threeByThreeWithHole, ...fields.contours };
    expect(() => composePages(layoutForGrid(3, 3), puzzle, contours)).toThrow(
      new RangeError('The puzzle and its contours must match the page grid.'),
    );
  });

  it('passes on a legend that does not fit', () => {
    const many = Array.from({ length: 13 }, (_, i) => finalColor(i + 1, '#123456'));
    expect(() => composePages(layoutForGrid(3, 3), puzzleOf(3, 3, [zone(0, 1), zone(1, 0)], many), threeByThreeWithHole)).toThrow(
      new RangeError('The legend block has room for 12 colors, not 13.'),
    );
  });
});
