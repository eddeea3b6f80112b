// The puzzle and its solution as one two-page PDF at the paper's exact size: paths and
// rectangles become drawing operators written here, numbers real text in subsets of the two
// page fonts. Loaded on the first PDF export; text drawing, subsetting, compression and
// serialisation are pdf-lib's.
import fontkit from '@pdf-lib/fontkit';
import { PDFDocument, PDFNumber, PDFOperator, PDFOperatorNames as Ops, type PDFFont, type PDFPage, rgb } from 'pdf-lib';
import { type Platform, pdfFileType } from '../app/platform';
import type { FontBytes } from './font-bytes';
import { parseHexColor } from './hex-color';
import { mmToPt } from './layout';
import type { FillRule, LineCap, LineJoin, Page, PathItem, PuzzlePages, RectItem, StrokeStyle, TextItem, TextWeight } from './page-model';
import { layoutText } from './text-layout';

export interface PdfOptions {
  readonly title?: string;
  readonly creationDate?: Date;
}

export const producerName = 'Mosavel';
export const coordDecimals = 2;
export const pageSizeDecimals = 4;
/** At most this many operators go to the library in one call, however many points a page holds. */
export const operatorChunk = 4096;
export const lineJoins: Readonly<Record<LineJoin, number>> = { miter: 0, round: 1, bevel: 2 };
export const lineCaps: Readonly<Record<LineCap, number>> = { butt: 0, round: 1, square: 2 };

/** Halves go up: 0.015 gives 0.02 where toFixed gives "0.01". */
export function roundTo(value: number, decimals: number): number {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
}

export function pageSizePt(page: Page): [widthPt: number, heightPt: number] {
  return [roundTo(mmToPt(page.widthMm), pageSizeDecimals), roundTo(mmToPt(page.heightMm), pageSizeDecimals)];
}

/** Six capital letters from the 32-bit FNV-1a hash of the text's UTF-16 code units, lowest base-26 digit first. */
export function subsetTag(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
  let tag = '';
  for (let i = 0; i < 6; i++) {
    tag += String.fromCharCode(65 + (hash % 26));
    hash = Math.floor(hash / 26);
  }
  return tag;
}

/** Page millimetres (y downwards) to PDF points (y upwards from the bottom edge), rounded for the content. */
export interface PdfCoords {
  /** The page height as written in the page size. */
  readonly heightPt: number;
  x(mm: number): number;
  y(mm: number): number;
  length(mm: number): number;
}

export function pdfCoords(heightPt: number): PdfCoords {
  return {
    heightPt,
    x: (mm) => roundTo(mmToPt(mm), coordDecimals),
    y: (mm) => roundTo(heightPt - mmToPt(mm), coordDecimals),
    length: (mm) => roundTo(mmToPt(mm), coordDecimals),
  };
}

function operator(name: Ops, ...operands: number[]): PDFOperator {
  return PDFOperator.of(name, operands.map((value) => PDFNumber.of(value)));
}

function colorOperator(name: Ops, hex: string): PDFOperator {
  const [red, green, blue] = parseHexColor(hex);
  return operator(name, red / 255, green / 255, blue / 255);
}

export function strokeOperators(stroke: StrokeStyle, coords: PdfCoords): PDFOperator[] {
  return [
    operator(Ops.SetLineWidth, coords.length(stroke.widthMm)),
    operator(Ops.SetLineJoinStyle, lineJoins[stroke.join]),
    operator(Ops.SetLineCapStyle, lineCaps[stroke.cap]),
    colorOperator(Ops.StrokingColorRgb, stroke.color),
  ];
}

export function paintOperator(hasFill: boolean, hasStroke: boolean, fillRule: FillRule): PDFOperator {
  const evenOdd = fillRule === 'evenodd';
  if (hasFill && hasStroke) return operator(evenOdd ? Ops.FillEvenOddAndStroke : Ops.FillNonZeroAndStroke);
  if (hasFill) return operator(evenOdd ? Ops.FillEvenOdd : Ops.FillNonZero);
  return operator(hasStroke ? Ops.StrokePath : Ops.EndPath);
}

/** The item in its own saved graphics state, so that its pen and colours never leak into the next. */
export function itemOperators(item: PathItem | RectItem, coords: PdfCoords): PDFOperator[] {
  const ops = [operator(Ops.PushGraphicsState)];
  if (item.stroke !== null) ops.push(...strokeOperators(item.stroke, coords));
  if (item.fill !== null) ops.push(colorOperator(Ops.NonStrokingColorRgb, item.fill));
  if (item.kind === 'rect') {
    // The lower-left corner; y + height is summed in millimetres, before any rounding.
    ops.push(operator(Ops.AppendRectangle, coords.x(item.x), coords.y(item.y + item.height), coords.length(item.width), coords.length(item.height)));
  } else {
    for (const { points, closed } of item.subpaths) {
      for (let i = 0; i < points.length; i += 2) {
        ops.push(operator(i === 0 ? Ops.MoveTo : Ops.LineTo, coords.x(points[i]!), coords.y(points[i + 1]!)));
      }
      if (closed) ops.push(operator(Ops.ClosePath));
    }
  }
  ops.push(paintOperator(item.fill !== null, item.stroke !== null, item.kind === 'rect' ? 'nonzero' : item.fillRule));
  ops.push(operator(Ops.PopGraphicsState));
  return ops;
}

/** One library text call a run, each at its own left end on the shared baseline. */
export function drawPdfText(page: PDFPage, item: TextItem, font: PDFFont, coords: PdfCoords): void {
  const layout = layoutText(item);
  const [red, green, blue] = parseHexColor(item.color);
  const color = rgb(red / 255, green / 255, blue / 255);
  const y = coords.y(layout.baseline);
  for (const run of layout.runs) page.drawText(run.text, { x: coords.x(run.x), y, size: item.sizePt, font, color });
}

/** Each weight's distinct characters (code points) in UTF-16 order, the weights in order of first use. */
export function usedCharacters(pages: readonly Page[]): Map<TextWeight, string> {
  const sets = new Map<TextWeight, Set<string>>();
  for (const page of pages) {
    for (const item of page.items) {
      if (item.kind !== 'text') continue;
      let set = sets.get(item.weight);
      if (set === undefined) sets.set(item.weight, (set = new Set()));
      for (const character of item.text) set.add(character);
    }
  }
  const used = new Map<TextWeight, string>();
  for (const [weight, set] of sets) used.set(weight, [...set].sort().join(''));
  return used;
}

// pdf-lib declares its result over any buffer; it is a plain one.
function isPlainBytes(bytes: Uint8Array): bytes is Uint8Array<ArrayBuffer> {
  return bytes.buffer instanceof ArrayBuffer;
}

export async function writePdf(pages: readonly Page[], fonts: FontBytes, options: PdfOptions = {}): Promise<Uint8Array<ArrayBuffer>> {
  // Without updateMetadata false the library adds its own producer and dates, and two writes differ.
  const pdf = await PDFDocument.create({ updateMetadata: false });
  pdf.registerFontkit(fontkit);
  pdf.setProducer(producerName);
  pdf.setCreator(producerName);
  if (options.title !== undefined) pdf.setTitle(options.title);
  if (options.creationDate !== undefined) pdf.setCreationDate(options.creationDate);

  // The same characters always give the same font names, so that two writes are identical.
  const embedded = new Map<TextWeight, PDFFont>();
  for (const [weight, characters] of usedCharacters(pages)) {
    const bytes = weight === 'bold' ? fonts.bold : fonts.regular;
    const name = fontkit.create(bytes).postscriptName || `Font-${weight}`;
    const customName = `${subsetTag(`${name}:${characters}`)}+${name}`;
    embedded.set(weight, await pdf.embedFont(bytes, { subset: true, customName }));
  }

  for (const page of pages) {
    const size = pageSizePt(page);
    const pdfPage = pdf.addPage(size);
    const coords = pdfCoords(size[1]);
    for (const item of page.items) {
      if (item.kind === 'text') {
        const font = embedded.get(item.weight);
        if (font !== undefined) drawPdfText(pdfPage, item, font, coords);
        continue;
      }
      if (item.kind === 'path' && item.subpaths.length === 0) continue;
      const ops = itemOperators(item, coords);
      for (let start = 0; start < ops.length; start += operatorChunk) pdfPage.pushOperators(...ops.slice(start, start + operatorChunk));
    }
  }

  const bytes = await pdf.save();
  return isPlainBytes(bytes) ? bytes : new Uint8Array(bytes);
}

/** True when saved, false when the user cancelled the save dialog; the document is complete before it opens. */
export async function exportPdf(pages: PuzzlePages, fonts: FontBytes, fileName: string, platform: Platform): Promise<boolean> {
  const bytes = await writePdf([pages.puzzle, pages.solution], fonts);
  return platform.saveFile(fileName, bytes, pdfFileType);
}
