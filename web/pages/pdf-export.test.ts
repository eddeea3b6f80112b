import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { decodePDFRawStream, PDFArray, PDFDict, PDFDocument, PDFName, type PDFOperator, PDFPage, PDFRawStream, PDFRef } from 'pdf-lib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../app/platform';
import { pdfFileType } from '../app/platform';
import type { FontBytes } from './font-bytes';
import { computePageLayout, mmToPt, type PaperKey, paperSizes, ptToMm } from './layout';
import { buildLegend } from './legend';
import type { Page, PageItem, PathItem, RectItem, StrokeStyle, TextItem } from './page-model';
import {
  drawPdfText,
  exportPdf,
  itemOperators,
  operatorChunk,
  paintOperator,
  pageSizePt,
  pdfCoords,
  roundTo,
  strokeOperators,
  subsetTag,
  usedCharacters,
  writePdf,
} from './pdf-export';
import { seededRandom } from './test-support';
import { layoutText } from './text-layout';

const fontFile = (name: string) => new Uint8Array(readFileSync(fileURLToPath(new URL(`../AtkinsonHyperlegible-${name}.ttf`, import.meta.url))));
const fonts: FontBytes = { regular: fontFile('Regular'), bold: fontFile('Bold') };

const texts = (ops: readonly PDFOperator[]) => ops.map((op) => op.toString());

// A4 landscape, the picture at {28.5, 12, 240, 160}, the legend below it.
const landscape = computePageLayout({ paper: 'a4', imageWidth: 3000, imageHeight: 2000, maxColors: 12 });
const landscapeCoords = pdfCoords(595.2756);
const a4PortraitCoords = pdfCoords(841.8898);

const frameStroke: StrokeStyle = { color: '#4d4d4d', widthMm: ptToMm(0.75), join: 'miter', cap: 'butt' };
const frame: RectItem = { kind: 'rect', ...landscape.puzzleRect, fill: null, stroke: frameStroke };

function pathItem(fields: Partial<PathItem>): PathItem {
  return { kind: 'path', subpaths: [{ points: Float64Array.of(10, 20, 30, 40), closed: false }], fill: null, fillRule: 'nonzero', stroke: null, ...fields };
}

function label(text: string, x: number, y: number, weight: TextItem['weight'] = 'regular'): TextItem {
  return { kind: 'text', text, weight, sizePt: 8, color: '#5c5c5c', x, y, anchor: 'center' };
}

function pageOf(items: PageItem[], paper: PaperKey = 'a4', landscapeSheet = false): Page {
  const { widthMm, heightMm } = paperSizes[paper];
  return landscapeSheet ? { widthMm: heightMm, heightMm: widthMm, items } : { widthMm, heightMm, items };
}

// The writer's output read back: each page's MediaBox and content lines, the document
// information and the Type0 fonts in object order.
async function readPdf(bytes: Uint8Array) {
  const document = await PDFDocument.load(bytes, { updateMetadata: false });
  const pages = document.getPages().map((page) => {
    const contents = page.node.lookup(PDFName.of('Contents'), PDFArray);
    const streams = contents.asArray().map((ref) => {
      const stream = document.context.lookup(ref);
      if (!(stream instanceof PDFRawStream)) throw new Error('expected a raw content stream');
      return stream;
    });
    const text = streams.map((stream) => new TextDecoder().decode(decodePDFRawStream(stream).decode())).join('');
    const { x, y, width, height } = page.getMediaBox();
    return { mediaBox: [x, y, width, height], lines: text.split('\n').filter((line) => line !== '') };
  });
  const info = document.context.lookup(document.context.trailerInfo.Info, PDFDict);
  const fontNames = document.context
    .enumerateIndirectObjects()
    .filter(([, object]) => object instanceof PDFDict && object.get(PDFName.of('Subtype')) === PDFName.of('Type0'))
    .sort(([a], [b]) => (a as PDFRef).objectNumber - (b as PDFRef).objectNumber)
    .map(([, object]) => (object as PDFDict).get(PDFName.of('BaseFont'))!.toString().slice(1));
  return { document, pages, infoKeys: info.keys().map((key) => key.asString().slice(1)), fontNames };
}

// q … Q blocks at the top level of a content stream; the library's own text blocks start with BT.
function blocksOf(lines: readonly string[]) {
  const blocks: string[][] = [];
  let block: string[] | null = null;
  for (const line of lines) {
    if (block === null) {
      expect(line).toBe('q');
      block = [];
    }
    block.push(line);
    if (line === 'Q') {
      blocks.push(block);
      block = null;
    }
  }
  expect(block).toBeNull();
  return {
    writer: blocks.filter((lines) => lines[1] !== 'BT'),
    text: blocks.filter((lines) => lines[1] === 'BT'),
  };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('roundTo', () => {
  it.each([
    // toFixed gives "0.01": 0.015 is stored a little below the tie, but times 100 it is 1.5.
    { value: 0.015, decimals: 2, rounded: 0.02 },
    { value: 80.78740157480316, decimals: 2, rounded: 80.79 },
    { value: 841.8897637795276, decimals: 4, rounded: 841.8898 },
    { value: 612, decimals: 4, rounded: 612 },
    { value: -2.5, decimals: 0, rounded: -2 },
    { value: -0.004, decimals: 2, rounded: -0 },
    { value: 1.005, decimals: 2, rounded: 1 },
  ])('rounds $value to $decimals decimals', ({ value, decimals, rounded }) => {
    expect(roundTo(value, decimals)).toBe(rounded);
  });
});

describe('pageSizePt', () => {
  it.each([
    { paper: 'a4' as const, landscapeSheet: false, size: [595.2756, 841.8898] },
    { paper: 'a4' as const, landscapeSheet: true, size: [841.8898, 595.2756] },
    { paper: 'letter' as const, landscapeSheet: false, size: [612, 792] },
    { paper: 'letter' as const, landscapeSheet: true, size: [792, 612] },
  ])('$paper, landscape $landscapeSheet', ({ paper, landscapeSheet, size }) => {
    expect(pageSizePt(pageOf([], paper, landscapeSheet))).toEqual(size);
  });
});

// 32-bit FNV-1a over UTF-16 code units, with exact BigInt products.
function referenceTag(text: string): string {
  let hash = 0x811c9dc5n;
  for (let i = 0; i < text.length; i++) hash = ((hash ^ BigInt(text.charCodeAt(i))) * 16777619n) % 2n ** 32n;
  let tag = '';
  for (let i = 0; i < 6; i++, hash /= 26n) tag += String.fromCharCode(65 + Number(hash % 26n));
  return tag;
}

describe('subsetTag', () => {
  it.each([
    { text: 'AtkinsonHyperlegible-Bold:0123456789Ladeny', tag: 'MYKYVK' },
    { text: 'AtkinsonHyperlegible-Regular:0123456789', tag: 'KCXNBE' },
    { text: 'AtkinsonHyperlegible-Regular:123', tag: 'PMJSCA' },
    { text: '', tag: referenceTag('') },
  ])('tags "$text" $tag', ({ text, tag }) => {
    expect(subsetTag(text)).toBe(tag);
  });

  it('agrees with exact arithmetic on random texts, whole code units at a time', () => {
    const random = seededRandom(17);
    for (let n = 0; n < 300; n++) {
      const length = Math.floor(random() * 40);
      const text = String.fromCharCode(...Array.from({ length }, () => Math.floor(random() * (random() < 0.8 ? 128 : 65536))));
      expect(subsetTag(text)).toBe(referenceTag(text));
      expect(subsetTag(text)).toMatch(/^[A-Z]{6}$/);
    }
  });
});

describe('PdfCoords', () => {
  it('turns millimetres into points, y upwards from the bottom edge, rounded to 2 decimals', () => {
    expect(landscapeCoords.heightPt).toBe(595.2756);
    expect(landscapeCoords.x(28.5)).toBe(80.79);
    expect(landscapeCoords.y(0)).toBe(595.28);
    expect(landscapeCoords.y(210)).toBe(0);
    expect(landscapeCoords.y(172)).toBe(107.72);
    expect(landscapeCoords.length(240)).toBe(680.31);
  });

  it.each([0.5, 0.25, 0.75, 2])('writes a pen of %s pt as it is', (widthPt) => {
    expect(landscapeCoords.length(ptToMm(widthPt))).toBe(widthPt);
  });
});

describe('strokeOperators', () => {
  it.each([
    { join: 'miter', cap: 'butt', j: 0, J: 0 },
    { join: 'round', cap: 'round', j: 1, J: 1 },
    { join: 'bevel', cap: 'square', j: 2, J: 2 },
  ] as const)('$join join, $cap cap', ({ join, cap, j, J }) => {
    const stroke: StrokeStyle = { color: '#ff8000', widthMm: ptToMm(0.25), join, cap };
    expect(texts(strokeOperators(stroke, landscapeCoords))).toEqual(['0.25 w', `${j} j`, `${J} J`, `1 ${128 / 255} 0 RG`]);
  });

  it('refuses a colour that is not #rrggbb', () => {
    expect(() => strokeOperators({ ...frameStroke, color: 'red' }, landscapeCoords)).toThrow(RangeError);
  });
});

describe('paintOperator', () => {
  it.each([
    { fill: true, stroke: true, rule: 'evenodd', op: 'B*' },
    { fill: true, stroke: true, rule: 'nonzero', op: 'B' },
    { fill: true, stroke: false, rule: 'evenodd', op: 'f*' },
    { fill: true, stroke: false, rule: 'nonzero', op: 'f' },
    { fill: false, stroke: true, rule: 'evenodd', op: 'S' },
    { fill: false, stroke: true, rule: 'nonzero', op: 'S' },
    { fill: false, stroke: false, rule: 'evenodd', op: 'n' },
    { fill: false, stroke: false, rule: 'nonzero', op: 'n' },
  ] as const)('fill $fill, stroke $stroke, $rule: $op', ({ fill, stroke, rule, op }) => {
    expect(paintOperator(fill, stroke, rule).toString()).toBe(op);
  });
});

describe('itemOperators', () => {
  it('writes the frame of the landscape layout', () => {
    expect(texts(itemOperators(frame, landscapeCoords))).toEqual([
      'q',
      '0.75 w',
      '0 j',
      '0 J',
      '0.30196078431372547 0.30196078431372547 0.30196078431372547 RG',
      '80.79 107.72 680.31 453.54 re',
      'S',
      'Q',
    ]);
  });

  it('writes a rect by its lower-left corner, y + height summed in millimetres', () => {
    // Rounded apart, 561.92 − 125.46 would give 436.46.
    const rect: RectItem = { kind: 'rect', x: 20, y: 80.849, width: 10, height: 44.258, fill: '#ffffff', stroke: null };
    expect(texts(itemOperators(rect, a4PortraitCoords))).toEqual(['q', '1 1 1 rg', '56.69 487.26 28.35 125.46 re', 'f', 'Q']);
  });

  it('writes pen, fill colour, geometry and paint in that order, each rect filled non-zero', () => {
    const swatch: RectItem = { kind: 'rect', x: 10, y: 20, width: 8, height: 8, fill: '#336699', stroke: frameStroke };
    expect(texts(itemOperators(swatch, landscapeCoords)).slice(4)).toEqual([
      '0.30196078431372547 0.30196078431372547 0.30196078431372547 RG',
      `0.2 0.4 ${153 / 255} rg`,
      '28.35 515.91 22.68 22.68 re',
      'B',
      'Q',
    ]);
  });

  it('writes each subpath from its first point, closing the closed ones', () => {
    const item = pathItem({
      subpaths: [
        { points: Float64Array.of(0, 0, 10, 0, 10, 10), closed: true },
        { points: Float64Array.of(28.5, 172, 40, 172), closed: false },
      ],
      fill: '#000000',
      fillRule: 'evenodd',
    });
    expect(texts(itemOperators(item, landscapeCoords))).toEqual([
      'q',
      '0 0 0 rg',
      '0 595.28 m',
      '28.35 595.28 l',
      '28.35 566.93 l',
      'h',
      '80.79 107.72 m',
      '113.39 107.72 l',
      'f*',
      'Q',
    ]);
  });

  it('writes the geometry of a path with neither fill nor stroke, and n', () => {
    expect(texts(itemOperators(pathItem({}), landscapeCoords))).toEqual(['q', '28.35 538.58 m', '85.04 481.89 l', 'n', 'Q']);
  });
});

describe('drawPdfText', () => {
  async function drawnCalls(items: readonly TextItem[]) {
    const document = await PDFDocument.create({ updateMetadata: false });
    document.registerFontkit((await import('@pdf-lib/fontkit')).default);
    const font = await document.embedFont(fonts.bold, { subset: true });
    const page = document.addPage([841.8898, 595.2756]);
    const drawText = vi.spyOn(page, 'drawText');
    for (const item of items) drawPdfText(page, item, font, landscapeCoords);
    return drawText.mock.calls.map(([text, options]) => ({ text, ...options, font: options!.font === font }));
  }

  it('places the legend title and numbers of the landscape layout', async () => {
    const legend = buildLegend(landscape, [{ number: 1, hex: '#123456' }]);
    const color = { type: 'RGB', red: 0.2, green: 0.2, blue: 0.2 };
    expect(await drawnCalls(legend.filter((item): item is TextItem => item.kind === 'text'))).toEqual([
      { text: 'Leyenda', x: 34.02, y: 93.54, size: 11, font: true, color },
      { text: '1', x: 34.02, y: 72.86, size: 11, font: true, color },
    ]);
  });

  it('draws a number digit by digit on one baseline, at the unrounded size', async () => {
    const item: TextItem = { ...label('1203', 100, 50), sizePt: 7.3 };
    const { runs, baseline } = layoutText(item);
    const y = landscapeCoords.y(baseline);
    expect(await drawnCalls([item])).toEqual(
      runs.map((run) => ({ text: run.text, x: landscapeCoords.x(run.x), y, size: 7.3, font: true, color: expect.anything() })),
    );
    expect(runs.map((run) => run.text)).toEqual(['1', '2', '0', '3']);
  });

  it('passes the text layout and colour errors through', async () => {
    await expect(drawnCalls([label('Leyenda', 10, 10)])).rejects.toThrow(RangeError);
    await expect(drawnCalls([{ ...label('1', 10, 10), color: '#12345' }])).rejects.toThrow(RangeError);
  });
});

describe('usedCharacters', () => {
  it('gives each weight its distinct characters sorted, the weights in order of first use', () => {
    const puzzle = pageOf([pathItem({}), label('12', 1, 1), label('3', 2, 2), ...buildLegend(landscape, [10, 2].map((number) => ({ number, hex: '#000000' })))]);
    const solution = pageOf([label('9', 3, 3)]);
    expect([...usedCharacters([puzzle, solution])]).toEqual([
      ['regular', '1239'],
      ['bold', '012Ladeny'],
    ]);
    expect([...usedCharacters([solution, pageOf([label('1', 0, 0, 'bold')])])]).toEqual([
      ['regular', '9'],
      ['bold', '1'],
    ]);
  });

  it('counts code points and sorts them by UTF-16 code units', () => {
    // U+1D7D8 (surrogates D835 DFD8) sorts before U+FF10, though its code point is larger.
    const page = pageOf([{ ...label('\uff10\u{1d7d8}\u{1d7d8}', 0, 0), anchor: 'left-baseline' }]);
    expect([...usedCharacters([page])]).toEqual([['regular', '\u{1d7d8}\uff10']]);
  });

  it('is empty for pages without text', () => {
    expect(usedCharacters([pageOf([pathItem({})]), pageOf([])]).size).toBe(0);
  });
});

describe('writePdf', () => {
  const legend = buildLegend(landscape, Array.from({ length: 12 }, (_, i) => ({ number: i + 1, hex: '#a0b0c0' })));
  const zoneFill = pathItem({ subpaths: [{ points: Float64Array.of(30, 14, 60, 14, 60, 40), closed: true }], fill: '#ff0000', fillRule: 'evenodd' });
  const outlines = pathItem({ stroke: { ...frameStroke, join: 'round', cap: 'round' } });
  const emptyFill = pathItem({ subpaths: [], fill: '#00ff00' });
  const puzzle = pageOf([outlines, frame, label('7', 100, 100), label('12', 150, 120), ...legend], 'a4', true);
  const solution = pageOf([zoneFill, emptyFill, outlines, frame, ...legend], 'a4', true);

  it('writes the puzzle and the solution as two pages of the paper, with the producer only', async () => {
    const { pages, infoKeys, document } = await readPdf(await writePdf([puzzle, solution], fonts));
    expect(pages.map((page) => page.mediaBox)).toEqual([
      [0, 0, 841.8898, 595.2756],
      [0, 0, 841.8898, 595.2756],
    ]);
    expect(infoKeys.sort()).toEqual(['Creator', 'Producer']);
    expect([document.getProducer(), document.getCreator()]).toEqual(['Mosavel', 'Mosavel']);
  });

  it.each([
    { paper: 'a4' as const, landscapeSheet: false, mediaBox: [0, 0, 595.2756, 841.8898] },
    { paper: 'letter' as const, landscapeSheet: false, mediaBox: [0, 0, 612, 792] },
    { paper: 'letter' as const, landscapeSheet: true, mediaBox: [0, 0, 792, 612] },
  ])('sizes a $paper page (landscape $landscapeSheet) exactly', async ({ paper, landscapeSheet, mediaBox }) => {
    const { pages } = await readPdf(await writePdf([pageOf([frame], paper, landscapeSheet)], fonts));
    expect(pages[0]!.mediaBox).toEqual(mediaBox);
  });

  it('writes the title and creation date only when given', async () => {
    const creationDate = new Date(Date.UTC(2024, 4, 6, 7, 8, 9));
    const { document, infoKeys } = await readPdf(await writePdf([puzzle], fonts, { title: 'Café', creationDate }));
    expect(infoKeys.sort()).toEqual(['CreationDate', 'Creator', 'Producer', 'Title']);
    expect([document.getTitle(), document.getCreationDate()]).toEqual(['Café', creationDate]);
  });

  it('draws every item in order, each shape in its own block and each run a text call', async () => {
    const coords = pdfCoords(595.2756);
    const { pages } = await readPdf(await writePdf([puzzle, solution], fonts));
    const [puzzleBlocks, solutionBlocks] = pages.map((page) => blocksOf(page.lines));
    const shapesOf = (page: Page) =>
      page.items.filter((item): item is PathItem | RectItem => item.kind !== 'text' && !(item.kind === 'path' && item.subpaths.length === 0));
    // The empty zone fill writes nothing at all.
    expect(solutionBlocks!.writer).toEqual(shapesOf(solution).map((item) => texts(itemOperators(item, coords))));
    expect(puzzleBlocks!.writer).toEqual(shapesOf(puzzle).map((item) => texts(itemOperators(item, coords))));

    // "7", "1", "2", the title and the 15 legend digits of 1 to 12.
    expect(puzzleBlocks!.text).toHaveLength(3 + 1 + 15);
    expect(solutionBlocks!.text).toHaveLength(1 + 15);
    const label7 = puzzleBlocks!.text[0]!;
    expect(label7.find((line) => line.endsWith(' Tf'))).toMatch(/ 8 Tf$/);
    expect(label7.find((line) => line.endsWith(' rg'))).toBe(`${92 / 255} ${92 / 255} ${92 / 255} rg`);
  });

  it('embeds a subset of each face in use, named by its characters, in order of first use', async () => {
    const { fontNames } = await readPdf(await writePdf([puzzle, solution], fonts));
    const regular = `${subsetTag('AtkinsonHyperlegible-Regular:127')}+AtkinsonHyperlegible-Regular`;
    expect(fontNames).toEqual([regular, 'MYKYVK+AtkinsonHyperlegible-Bold']);
    const boldFirst = await readPdf(await writePdf([pageOf([legend[0]!]), pageOf([label('123', 50, 50)])], fonts));
    expect(boldFirst.fontNames).toEqual([`${subsetTag('AtkinsonHyperlegible-Bold:Ladeny')}+AtkinsonHyperlegible-Bold`, 'PMJSCA+AtkinsonHyperlegible-Regular']);
  });

  it('embeds only the bold face when no zone is labelled, and no font without text', async () => {
    expect((await readPdf(await writePdf([solution, solution], fonts))).fontNames).toEqual(['MYKYVK+AtkinsonHyperlegible-Bold']);
    expect((await readPdf(await writePdf([pageOf([frame])], fonts))).fontNames).toEqual([]);
  });

  it('hands a 10,000-point path over in slices, intact and in order', async () => {
    const random = seededRandom(5);
    const points = Float64Array.from({ length: 20_000 }, () => 12 + random() * 180);
    const item = pathItem({ subpaths: [{ points, closed: true }], fill: '#102030', fillRule: 'evenodd', stroke: frameStroke });
    const pushOperators = vi.spyOn(PDFPage.prototype, 'pushOperators');
    const { pages } = await readPdf(await writePdf([pageOf([item, frame])], fonts));
    const sizes = pushOperators.mock.calls.map((call) => call.length);
    expect(sizes).toEqual([operatorChunk, operatorChunk, 10_000 + 9 - 2 * operatorChunk, 8]);
    const expected = [...texts(itemOperators(item, a4PortraitCoords)), ...texts(itemOperators(frame, a4PortraitCoords))];
    expect(pages[0]!.lines).toEqual(expected);
  });

  it('flips y against the page height as written, rounded to 4 decimals', async () => {
    // 841.8898 − 741.88478… is 100.00501…, above the tie; from 841.88976… it would be below.
    const item = pathItem({ subpaths: [{ points: Float64Array.of(10, 261.7204647), closed: false }] });
    const { pages } = await readPdf(await writePdf([pageOf([item])], fonts));
    expect(pages[0]!.lines[1]).toBe('28.35 100.01 m');
    expect(roundTo(mmToPt(297) - mmToPt(261.7204647), 2)).toBe(100);
  });

  it('writes the same bytes every time', async () => {
    const first = await writePdf([puzzle, solution], fonts);
    const second = await writePdf([puzzle, solution], fonts);
    expect(first.buffer).toBeInstanceOf(ArrayBuffer);
    expect(Buffer.from(second).equals(Buffer.from(first))).toBe(true);
  });

  it('passes the failures of the text layout, the colours and the font parser through', async () => {
    await expect(writePdf([pageOf([label('Leyenda', 10, 10)])], fonts)).rejects.toThrow(RangeError);
    await expect(writePdf([pageOf([{ ...frame, fill: '#ggg000' }])], fonts)).rejects.toThrow(RangeError);
    const broken: FontBytes = { regular: fonts.regular.slice(0, 100), bold: fonts.bold };
    await expect(writePdf([pageOf([label('1', 10, 10)])], broken)).rejects.toThrow();
  });
});

describe('exportPdf', () => {
  const pages = { puzzle: pageOf([frame, label('1', 20, 20)]), solution: pageOf([frame]) };

  function fakePlatform(saved: boolean) {
    const saveFile = vi.fn<Platform['saveFile']>(async () => saved);
    return { platform: { openImage: async () => {}, saveFile } satisfies Platform, saveFile };
  }

  it.each([true, false])('hands the finished document to the platform, which answers %s', async (saved) => {
    const { platform, saveFile } = fakePlatform(saved);
    expect(await exportPdf(pages, fonts, 'foto-puzle.pdf', platform)).toBe(saved);
    expect(saveFile).toHaveBeenCalledOnce();
    const [fileName, bytes, fileType] = saveFile.mock.calls[0]!;
    expect([fileName, fileType]).toEqual(['foto-puzle.pdf', pdfFileType]);
    expect(Buffer.from(bytes).equals(Buffer.from(await writePdf([pages.puzzle, pages.solution], fonts)))).toBe(true);
  });

  it('saves nothing when the document cannot be built', async () => {
    const { platform, saveFile } = fakePlatform(true);
    const broken = { ...pages, solution: pageOf([{ ...frame, stroke: { ...frameStroke, color: '#4d4d4' } }]) };
    await expect(exportPdf(broken, fonts, 'foto-puzle.pdf', platform)).rejects.toThrow(RangeError);
    expect(saveFile).not.toHaveBeenCalled();
  });
});
