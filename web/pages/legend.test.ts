import { describe, expect, it } from 'vitest';
import { computePageLayout, type PageLayout, type PaperKey } from './layout';
import { buildLegend, type LegendEntry } from './legend';
import type { PageItem, RectItem, TextItem } from './page-model';
import { layoutText } from './text-layout';

function entries(count: number): LegendEntry[] {
  return Array.from({ length: count }, (_, i) => ({ number: i + 1, hex: `#${(i * 8).toString(16).padStart(2, '0')}2040` }));
}

const numbersOf = (items: PageItem[]) => items.filter((item): item is TextItem => item.kind === 'text').slice(1);
const swatchesOf = (items: PageItem[]) => items.filter((item): item is RectItem => item.kind === 'rect');

// A4 landscape: legendRect {12, 172, 273, 26}, 8 columns, 2 rows.
const landscape = computePageLayout({ paper: 'a4', imageWidth: 3000, imageHeight: 2000, maxColors: 12 });

describe('buildLegend', () => {
  it('places the title, the numbers and the swatches of 12 colours on A4 landscape', () => {
    const items = buildLegend(landscape, entries(12));
    expect(items).toHaveLength(25);
    expect(items[0]).toEqual({
      kind: 'text',
      text: 'Leyenda',
      weight: 'bold',
      sizePt: 11,
      color: '#333333',
      x: 12,
      y: 177,
      anchor: 'left-baseline',
    });
    // Title, then number and swatch for each colour in turn.
    expect(items.map((item) => item.kind)).toEqual(['text', ...Array.from({ length: 12 }, () => ['text', 'rect']).flat()]);
    const numbers = numbersOf(items);
    expect(numbers.map((item) => item.text)).toEqual(entries(12).map((entry) => String(entry.number)));
    expect(numbers.map((item) => item.y)).toEqual([...Array(8).fill(183), ...Array(4).fill(193)]);
    expect(numbers[1]!.x).toBe(46.125);
    expect(numbers[8]!.x).toBe(12);
    for (const number of numbers) {
      expect([number.weight, number.sizePt, number.color, number.anchor]).toEqual(['bold', 11, '#333333', 'left-middle']);
    }

    // The widest number is "10": 1100 bold units at 11 pt.
    const swatch = items[2] as RectItem;
    expect(swatch.x).toBeCloseTo(17.768611, 6);
    expect(swatch).toEqual({
      kind: 'rect',
      x: swatch.x,
      y: 179,
      width: 8,
      height: 8,
      fill: entries(1)[0]!.hex,
      stroke: { color: '#4d4d4d', widthMm: 0.17638888888888887, join: 'miter', cap: 'butt' },
    });
  });

  it('lines the swatches up right of the widest number and centres each on its number', () => {
    // "10" comes last, and the first swatch already makes room for it.
    const given = [4, 1, 7, 10].map((number) => ({ number, hex: '#abcdef' }));
    const items = buildLegend(landscape, given);
    const numbers = numbersOf(items);
    const widest = Math.max(...numbers.map((item) => layoutText(item).box!.width));
    expect(widest).toBe(layoutText(numbers[3]!).box!.width);
    swatchesOf(items).forEach((swatch, i) => {
      const number = numbers[i]!;
      const box = layoutText(number).box!;
      expect(swatch.x).toBe(number.x + widest + 1.5);
      expect(swatch.y + swatch.height / 2).toBeCloseTo(box.y + box.height / 2, 12);
      expect(swatch.fill).toBe('#abcdef');
    });
  });

  it('starts the row after a full one at the left edge', () => {
    const portrait = computePageLayout({ paper: 'letter', imageWidth: 1000, imageHeight: 3000, maxColors: 30 });
    const numbers = numbersOf(buildLegend(portrait, entries(30)));
    const columns = portrait.legendColumns;
    expect(numbers[columns]!.x).toBe(portrait.legendRect.x);
    expect(numbers[columns]!.y).toBe(numbers[0]!.y + 10);
    expect(numbers[29]!.y).toBe(portrait.legendRect.y + 6 + 4.5 * 10);
  });

  // The other orders end in another last bit, which the PDF's two decimals can show.
  it('divides the column offset last and adds the gap after the widest number', () => {
    const letter = computePageLayout({ paper: 'letter', imageWidth: 1000, imageHeight: 1000, maxColors: 12 });
    expect(numbersOf(buildLegend(letter, entries(6)))[5]!.x).toBe(171.91666666666666);
    const twenty = computePageLayout({ paper: 'a4', imageWidth: 3000, imageHeight: 2000, maxColors: 20 });
    const swatch = swatchesOf(buildLegend(twenty, entries(20)))[7]!;
    expect(swatch.x).toBe(257.1791277777778);
  });

  it('has only the title without entries', () => {
    expect(buildLegend(landscape, [])).toHaveLength(1);
  });

  // The narrowest cell of a real layout is 31 mm and the widest number "30": every cell holds
  // its number and swatch, and every swatch stays inside its cell and the legend block.
  it.each([
    ['a4', 1000, 3000],
    ['a4', 3000, 1000],
    ['letter', 1000, 3000],
    ['letter', 3000, 1000],
  ] as const)('fits 30 colours on %s %i × %i', (paper: PaperKey, imageWidth, imageHeight) => {
    const layout = computePageLayout({ paper, imageWidth, imageHeight, maxColors: 30 });
    const rect = layout.legendRect;
    const cell = rect.width / layout.legendColumns;
    const items = buildLegend(layout, entries(30));
    const numbers = numbersOf(items);
    swatchesOf(items).forEach((swatch, i) => {
      const cellLeft = rect.x + (i % layout.legendColumns) * cell;
      expect(numbers[i]!.x).toBeCloseTo(cellLeft, 9);
      expect(swatch.x + swatch.width + swatch.stroke!.widthMm / 2).toBeLessThanOrEqual(cellLeft + cell + 1e-9);
      expect(swatch.y).toBeGreaterThan(rect.y + 5);
      expect(swatch.y + swatch.height).toBeLessThan(rect.y + rect.height);
    });
  });

  function narrowLayout(width: number, columns: number, rows: number): PageLayout {
    return { ...landscape, legendRect: { ...landscape.legendRect, width }, legendColumns: columns, legendRows: rows };
  }

  it.each([
    { name: '13 colours in 6 × 2 cells', layout: computePageLayout({ paper: 'a4', imageWidth: 1000, imageHeight: 1000, maxColors: 12 }), count: 13, message: 'The legend block has room for 12 colors, not 13.' },
    { name: 'too many colours in a narrow block', layout: narrowLayout(10, 8, 1), count: 9, message: 'The legend block has room for 8 colors, not 9.' },
    { name: 'a 7.5 mm cell', layout: narrowLayout(60, 8, 2), count: 12, message: 'A legend cell (7.50 mm) is too narrow.' },
    { name: 'a cell of exactly 9.125 mm', layout: narrowLayout(73, 8, 2), count: 2, message: 'A legend cell (9.13 mm) is too narrow.' },
    { name: 'a cell just below 1.005 mm', layout: narrowLayout(1.005, 1, 1), count: 1, message: 'A legend cell (1.00 mm) is too narrow.' },
    { name: 'a narrow cell without entries', layout: narrowLayout(72, 8, 2), count: 0, message: 'A legend cell (9.00 mm) is too narrow.' },
  ])('fails on $name', ({ layout, count, message }) => {
    expect(() => buildLegend(layout, entries(count))).toThrow(new RangeError(message));
  });

  it('fails on a cell a hair narrower than number, gap, swatch and half a pen', () => {
    // "6" is the widest digit of the bold face.
    const widest = layoutText({ kind: 'text', text: '6', weight: 'bold', sizePt: 11, color: '#333333', x: 0, y: 0, anchor: 'left-middle' }).box!.width;
    const needed = widest + 1.5 + 8 + 0.17638888888888887 / 2;
    const items = buildLegend(narrowLayout(needed * 8 + 1e-9, 8, 1), entries(8));
    expect(items).toHaveLength(17);
    expect(() => buildLegend(narrowLayout(needed * 8 - 1e-9, 8, 1), entries(8))).toThrow(/is too narrow/);
  });
});
