// The colour legend: a bold title, then a grid of cells, each the colour's number and a swatch.
// The swatches of a column line up just right of the widest number, so every number is laid
// out before any item is placed.
import type { PageLayout } from './layout';
import { ptToMm } from './layout';
import {
  legendTextColor,
  legendTitle,
  type PageItem,
  type RectItem,
  type StrokeStyle,
  swatchGapMm,
  swatchStrokeColor,
  swatchStrokePt,
  type TextItem,
} from './page-model';
import { layoutText } from './text-layout';

export interface LegendEntry {
  /** The colour's 1-based legend number. */
  readonly number: number;
  readonly hex: string;
}

const textSizePt = 11;
const titleBaselineMm = 5;
const firstRowTopMm = 6;
const rowHeightMm = 10;
const swatchSizeMm = 8;

export function buildLegend(layout: PageLayout, entries: readonly LegendEntry[]): PageItem[] {
  const columns = layout.legendColumns;
  const room = columns * layout.legendRows;
  if (entries.length > room) {
    throw new RangeError(`The legend block has room for ${room} colors, not ${entries.length}.`);
  }

  const rect = layout.legendRect;
  const title: TextItem = {
    kind: 'text',
    text: legendTitle,
    weight: 'bold',
    sizePt: textSizePt,
    color: legendTextColor,
    x: rect.x,
    y: rect.y + titleBaselineMm,
    anchor: 'left-baseline',
  };
  const numbers = entries.map((entry, i): TextItem => {
    const column = i % columns;
    const row = Math.floor(i / columns);
    return {
      kind: 'text',
      text: String(entry.number),
      weight: 'bold',
      sizePt: textSizePt,
      color: legendTextColor,
      x: rect.x + (column * rect.width) / columns,
      y: rect.y + firstRowTopMm + (row + 0.5) * rowHeightMm,
      anchor: 'left-middle',
    };
  });

  let widest = 0;
  for (const item of numbers) widest = Math.max(widest, layoutText(item).box!.width);
  const penMm = ptToMm(swatchStrokePt);
  const cell = rect.width / columns;
  if (widest + swatchGapMm + swatchSizeMm + penMm / 2 > cell) {
    throw new RangeError(`A legend cell (${cell.toFixed(2)} mm) is too narrow.`);
  }

  const stroke: StrokeStyle = { color: swatchStrokeColor, widthMm: penMm, join: 'miter', cap: 'butt' };
  const items: PageItem[] = [title];
  numbers.forEach((number, i) => {
    const swatch: RectItem = {
      kind: 'rect',
      x: number.x + widest + swatchGapMm,
      y: number.y - swatchSizeMm / 2,
      width: swatchSizeMm,
      height: swatchSizeMm,
      fill: entries[i]!.hex,
      stroke,
    };
    items.push(number, swatch);
  });
  return items;
}
