import { describe, expect, it } from 'vitest';
import {
  chooseOrientation,
  computePageLayout,
  isLargeEnough,
  isPrintableAspect,
  isValidDetail,
  isValidMaxColors,
  type LayoutRequest,
  legendHeightMm,
  mmToPt,
  type PageLayout,
  pageSizeMm,
  ptToMm,
} from './layout';
import { seededRandom } from './test-support';

function expectRect(actual: { x: number; y: number; width: number; height: number }, expected: number[]): void {
  const values = [actual.x, actual.y, actual.width, actual.height];
  values.forEach((value, i) => expect(value).toBeCloseTo(expected[i]!, 9));
}

describe('computePageLayout', () => {
  it('lays out A4, 3000 × 2000, 12 colours as landscape with a 1200 × 800 grid', () => {
    const layout = computePageLayout({ paper: 'a4', imageWidth: 3000, imageHeight: 2000, maxColors: 12 });
    const expected: PageLayout = {
      paper: 'a4',
      orientation: 'landscape',
      pageWidthMm: 297,
      pageHeightMm: 210,
      marginMm: 12,
      puzzleBox: { x: 12, y: 12, width: 273, height: 160 },
      puzzleRect: { x: 28.5, y: 12, width: 240, height: 160 },
      legendRect: { x: 12, y: 172, width: 273, height: 26 },
      legendColumns: 8,
      legendRows: 2,
      pxPerMm: 5,
      gridWidth: 1200,
      gridHeight: 800,
    };
    expect(layout).toStrictEqual(expected);
    expect(Object.keys(layout)).toEqual(Object.keys(expected));
  });

  it.each([
    {
      name: 'Letter 3000 × 2000: the height rounds up to 830 and is clamped to 829',
      request: { paper: 'letter', imageWidth: 3000, imageHeight: 2000, maxColors: 12 },
      orientation: 'landscape',
      page: [279.4, 215.9],
      box: [12, 12, 255.4, 165.9],
      rect: [15.3, 12.05, 248.8, 165.8],
      grid: [1244, 829],
    },
    {
      name: 'Letter 2000 × 3000 at 30 colours: five legend rows and a 997-pixel height',
      request: { paper: 'letter', imageWidth: 2000, imageHeight: 3000, maxColors: 30 },
      orientation: 'portrait',
      page: [215.9, 279.4],
      box: [12, 12, 191.9, 199.4],
      rect: [41.45, 12, 133, 199.4],
      grid: [665, 997],
    },
    {
      name: 'Letter 1000 × 1000: both sides round to 960, the width is clamped to 959',
      request: { paper: 'letter', imageWidth: 1000, imageHeight: 1000, maxColors: 7 },
      orientation: 'portrait',
      page: [215.9, 279.4],
      box: [12, 12, 191.9, 229.4],
      rect: [12.05, 30.7, 191.8, 192],
      grid: [959, 960],
    },
    {
      name: 'A4 100 × 2000: a thin portrait grid',
      request: { paper: 'a4', imageWidth: 100, imageHeight: 2000, maxColors: 12 },
      orientation: 'portrait',
      page: [210, 297],
      box: [12, 12, 186, 247],
      rect: [98.8, 12, 12.4, 247],
      grid: [62, 1235],
    },
    {
      name: 'A4 930 × 1240, the landed photo grids',
      request: { paper: 'a4', imageWidth: 930, imageHeight: 1240, maxColors: 12 },
      orientation: 'portrait',
      page: [210, 297],
      box: [12, 12, 186, 247],
      rect: [12.4, 12, 185.2, 247],
      grid: [926, 1235],
    },
  ] as const)('$name', ({ request, orientation, page, box, rect, grid }) => {
    const layout = computePageLayout(request);
    expect(layout.orientation).toBe(orientation);
    expect([layout.pageWidthMm, layout.pageHeightMm]).toEqual(page);
    expectRect(layout.puzzleBox, [...box]);
    expectRect(layout.puzzleRect, [...rect]);
    expect([layout.gridWidth, layout.gridHeight]).toEqual(grid);
  });

  // Each order differs from the written one in the last bit, and the grid shows it.
  it('multiplies the image side by the scale before the density', () => {
    const layout = computePageLayout({ paper: 'a4', imageWidth: 100, imageHeight: 1000, maxColors: 12 });
    const scale = layout.puzzleBox.height / 1000;
    expect(Math.round(100 * (scale * 5))).toBe(123);
    expect(layout.gridWidth).toBe(124);
  });

  it('adds the epsilon before flooring the grid limit', () => {
    const layout = computePageLayout({ paper: 'letter', imageWidth: 2000, imageHeight: 3000, maxColors: 30 });
    expect(Math.floor(layout.puzzleBox.height * 5)).toBe(996);
    expect(layout.gridHeight).toBe(997);
  });

  it.each([
    { imageWidth: 1150, orientation: 'portrait' },
    { imageWidth: 1151, orientation: 'landscape' },
  ])('lays out $imageWidth × 1000 $orientation', ({ imageWidth, orientation }) => {
    expect(computePageLayout({ paper: 'a4', imageWidth, imageHeight: 1000, maxColors: 12 }).orientation).toBe(
      orientation,
    );
  });

  it('follows a requested orientation', () => {
    const layout = computePageLayout({ paper: 'a4', imageWidth: 100, imageHeight: 2000, maxColors: 30, orientation: 'landscape' });
    expect([layout.orientation, layout.pageWidthMm, layout.legendColumns, layout.legendRows]).toEqual(['landscape', 297, 8, 4]);
    expect(layout.legendRect.height).toBe(46);
  });

  it('keeps a grid axis at one pixel or more, however thin the image', () => {
    const layout = computePageLayout({ paper: 'a4', imageWidth: 1, imageHeight: 1e9, maxColors: 12 });
    expect([layout.gridWidth, layout.gridHeight]).toEqual([1, 1235]);
    const wide = computePageLayout({ paper: 'letter', imageWidth: 1e12, imageHeight: 3, maxColors: 2 });
    expect([wide.gridWidth, wide.gridHeight]).toEqual([1277, 1]);
  });

  const sizeMessage = 'The image must have a positive width and height.';
  const colorsMessage = 'The maximum number of colors must be an integer from 2 to 30.';
  it.each([
    { name: 'a zero width, even with bad colours', fields: { imageWidth: 0, maxColors: 31 }, message: sizeMessage },
    { name: 'a negative height', fields: { imageHeight: -5 }, message: sizeMessage },
    { name: 'a height of NaN', fields: { imageHeight: NaN }, message: sizeMessage },
    { name: 'a missing width', fields: { imageWidth: undefined }, message: sizeMessage },
    { name: 'an infinite width', fields: { imageWidth: Infinity }, message: sizeMessage },
    { name: 'an infinite height', fields: { imageHeight: Infinity }, message: sizeMessage },
    { name: '31 colours', fields: { maxColors: 31 }, message: colorsMessage },
    { name: '2.5 colours', fields: { maxColors: 2.5 }, message: colorsMessage },
    { name: '1 colour', fields: { maxColors: 1 }, message: colorsMessage },
    { name: 'colours as text', fields: { maxColors: '12' }, message: colorsMessage },
  ])('fails on $name', ({ fields, message }) => {
    const request = { paper: 'a4', imageWidth: 800, imageHeight: 600, maxColors: 12, ...fields } as LayoutRequest;
    expect(() => computePageLayout(request)).toThrow(new RangeError(message));
  });

  // Random requests over both papers, all three orientation choices, every colour count and
  // sizes from a pixel to far beyond a page.
  it('keeps its invariants on random requests', () => {
    const random = seededRandom(17);
    const tolerance = 1e-9;
    for (let run = 0; run < 2000; run++) {
      const request: LayoutRequest = {
        paper: random() < 0.5 ? 'a4' : 'letter',
        imageWidth: Math.round(Math.exp(random() * 10)),
        imageHeight: Math.round(Math.exp(random() * 10)),
        maxColors: 2 + Math.floor(random() * 29),
        orientation: (['auto', 'portrait', 'landscape'] as const)[Math.floor(random() * 3)]!,
      };
      const layout = computePageLayout(request);
      const { puzzleBox: box, puzzleRect: rect, legendRect: legend } = layout;
      const context = JSON.stringify(request);

      expect([box.x, box.y, legend.x], context).toEqual([12, 12, 12]);
      expect(legend.width, context).toBe(box.width);
      expect(box.width, context).toBeCloseTo(layout.pageWidthMm - 24, 9);
      expect(legend.y, context).toBeCloseTo(12 + box.height, 9);
      expect(legend.y + legend.height, context).toBeCloseTo(layout.pageHeightMm - 12, 9);
      expect(legend.height, context).toBe(6 + layout.legendRows * 10);
      expect(layout.legendRows, context).toBe(Math.ceil(request.maxColors / layout.legendColumns));

      expect(rect.width, context).toBe(layout.gridWidth / 5);
      expect(rect.height, context).toBe(layout.gridHeight / 5);
      expect(rect.x, context).toBeGreaterThanOrEqual(box.x - tolerance);
      expect(rect.y, context).toBeGreaterThanOrEqual(box.y - tolerance);
      expect(rect.x + rect.width, context).toBeLessThanOrEqual(box.x + box.width + tolerance);
      expect(rect.y + rect.height, context).toBeLessThanOrEqual(box.y + box.height + tolerance);
      // Centred in the box.
      expect(rect.x - box.x, context).toBeCloseTo(box.x + box.width - (rect.x + rect.width), 9);
      expect(rect.y - box.y, context).toBeCloseTo(box.y + box.height - (rect.y + rect.height), 9);

      // The grid keeps the image's proportions to within one pixel an axis, and the limiting
      // axis fills the box to within that pixel.
      const scale = Math.min(box.width / request.imageWidth, box.height / request.imageHeight);
      const ideal = [request.imageWidth * scale * 5, request.imageHeight * scale * 5];
      const grid = [layout.gridWidth, layout.gridHeight];
      grid.forEach((side, axis) => {
        expect(Number.isInteger(side) && side >= 1, context).toBe(true);
        expect(Math.abs(side - Math.max(1, ideal[axis]!)), context).toBeLessThanOrEqual(1);
      });
      expect(grid[0]! <= box.width * 5 + tolerance && grid[1]! <= box.height * 5 + tolerance, context).toBe(true);
      expect(Math.max(box.width * 5 - grid[0]!, 0) < 1 || Math.max(box.height * 5 - grid[1]!, 0) < 1, context).toBe(true);
    }
  });
});

describe('units', () => {
  it.each([
    { pt: 0.5, mm: 0.17638888888888887 },
    { pt: 0.25, mm: 0.08819444444444444 },
    { pt: 0.75, mm: 0.2645833333333333 },
    { pt: 72, mm: 25.4 },
  ])('ptToMm($pt) is $mm', ({ pt, mm }) => {
    expect(ptToMm(pt)).toBe(mm);
  });

  it.each([
    { mm: 210, pt: 595.2755905511812 },
    { mm: 297, pt: 841.8897637795276 },
    { mm: 215.9, pt: 612 },
    { mm: 25.4, pt: 72 },
  ])('mmToPt($mm) is $pt', ({ mm, pt }) => {
    expect(mmToPt(mm)).toBe(pt);
  });

  // The other order would end in a stray last bit: Letter would not be 612 pt wide.
  it('divides before it multiplies', () => {
    expect(mmToPt(215.9)).toBe(612);
    expect((215.9 * 72) / 25.4).not.toBe(612);
    expect(ptToMm(5.5)).toBe(1.9402777777777778);
    expect((5.5 * 25.4) / 72).not.toBe(1.9402777777777778);
  });
});

describe('page geometry helpers', () => {
  it.each([
    { width: 1150, height: 1000, orientation: undefined, expected: 'portrait' },
    { width: 1151, height: 1000, orientation: undefined, expected: 'landscape' },
    { width: 1151, height: 1000, orientation: 'auto', expected: 'landscape' },
    { width: 1000, height: 3000, orientation: undefined, expected: 'portrait' },
    { width: 3000, height: 1000, orientation: 'portrait', expected: 'portrait' },
    { width: 1000, height: 3000, orientation: 'landscape', expected: 'landscape' },
  ] as const)('chooseOrientation($width, $height, $orientation) is $expected', ({ width, height, orientation, expected }) => {
    expect(chooseOrientation(width, height, orientation)).toBe(expected);
  });

  it('swaps the paper for landscape', () => {
    expect(pageSizeMm('letter', 'portrait')).toEqual({ widthMm: 215.9, heightMm: 279.4 });
    expect(pageSizeMm('letter', 'landscape')).toEqual({ widthMm: 279.4, heightMm: 215.9 });
    expect(pageSizeMm('a4', 'landscape')).toEqual({ widthMm: 297, heightMm: 210 });
  });

  it.each([
    { colors: 2, orientation: 'portrait', height: 16 },
    { colors: 6, orientation: 'portrait', height: 16 },
    { colors: 7, orientation: 'portrait', height: 26 },
    { colors: 8, orientation: 'landscape', height: 16 },
    { colors: 9, orientation: 'landscape', height: 26 },
    { colors: 30, orientation: 'portrait', height: 56 },
    { colors: 30, orientation: 'landscape', height: 46 },
  ] as const)('legendHeightMm($colors, $orientation) is $height', ({ colors, orientation, height }) => {
    expect(legendHeightMm(colors, orientation)).toBe(height);
  });
});

describe('validity tests', () => {
  it.each([
    { width: 100, height: 2000, large: true, printable: true },
    { width: 2000, height: 100, large: true, printable: true },
    { width: 99, height: 500, large: false, printable: true },
    { width: 100, height: 2001, large: true, printable: false },
    { width: 2001, height: 100, large: true, printable: false },
  ])('$width × $height', ({ width, height, large, printable }) => {
    expect(isLargeEnough(width, height)).toBe(large);
    expect(isPrintableAspect(width, height)).toBe(printable);
  });

  it.each([
    { value: 1, detail: true, colors: false },
    { value: 2, detail: true, colors: true },
    { value: 5, detail: true, colors: true },
    { value: 6, detail: false, colors: true },
    { value: 30, detail: false, colors: true },
    { value: 31, detail: false, colors: false },
    { value: 0, detail: false, colors: false },
    { value: 2.5, detail: false, colors: false },
    { value: NaN, detail: false, colors: false },
    { value: Infinity, detail: false, colors: false },
    { value: '3', detail: false, colors: false },
    { value: null, detail: false, colors: false },
  ])('$value: detail $detail, colours $colors', ({ value, detail, colors }) => {
    expect(isValidDetail(value)).toBe(detail);
    expect(isValidMaxColors(value)).toBe(colors);
  });
});
