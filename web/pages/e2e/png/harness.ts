// Real puzzles through the page's own steps in the browser: a photo taken in and resampled to
// its layout's grid (or a page grid read as it is), run through the built worker, composed, then
// drawn and exported as PNG. The browser test
// and the benchmark call the functions on window.pngHarness.
import { loadSourceImage } from '../../../app/intake';
import { resampleToGrid } from '../../../app/resample';
import { PipelineRunner } from '../../../app/runner';
import type { PixelGrid } from '../../../shared/pixel-grid';
import type { ResultMessage } from '../../../shared/pipeline-messages';
import { renderPage } from '../../canvas';
import { composePages } from '../../compose';
import { loadPreviewFonts } from '../../fonts';
import { computePageLayout, type Orientation, type PageLayout, type PaperKey } from '../../layout';
import type { Page, PuzzlePages, TextWeight } from '../../page-model';
import { canvasToPngBlob, dpiToPxPerMm, pagePixelSize, pngBackground, renderPagePng, setPngResolution } from '../../png';
import { layoutText } from '../../text-layout';

export interface PuzzleSource {
  readonly url: string;
  readonly paper: PaperKey;
  /** The photo's size when the file is already its page grid; absent: the file is the photo. */
  readonly imageWidth?: number;
  readonly imageHeight?: number;
  readonly maxColors: number;
  readonly detail: number;
}

export interface PreparedPuzzle {
  readonly orientation: Orientation;
  readonly gridWidth: number;
  readonly gridHeight: number;
  readonly gridSha256: string;
  readonly zones: number;
  readonly labels: number;
  /** The palette, in legend order. */
  readonly colors: readonly string[];
}

export type PageName = keyof PuzzlePages;

export interface ExportedPng {
  readonly base64: string;
  readonly ms: number;
}

export interface RegisteredFace {
  readonly family: string;
  readonly weight: string;
  readonly status: string;
}

/** Canvas pixel rows and columns, inclusive. */
export interface PixelBox {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface DigitInk {
  /** The drawn pixels that are not white. */
  readonly ink: PixelBox | null;
  /** The text layout's box on the canvas. */
  readonly box: PixelBox;
}

export interface BenchRun {
  readonly page: PageName;
  /** renderPagePng as the export calls it. */
  readonly totalMs: number;
  /** The same steps apart: canvas, white fill and renderPage, until its pixels are read back. */
  readonly drawMs: number;
  /** The platform's PNG encoder and reading its bytes. */
  readonly encodeMs: number;
  /** The pHYs rewrite. */
  readonly chunkMs: number;
  readonly bytes: number;
}

const prepared = new Map<string, PuzzlePages>();

async function fetchPng(url: string): Promise<Blob> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Blob([await response.arrayBuffer()], { type: 'image/png' });
}

// A page grid made by the native tools, its samples as they stand.
async function readGrid(png: Blob): Promise<PixelGrid> {
  const bitmap = await createImageBitmap(png, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return { width, height, data: new Uint8Array(context.getImageData(0, 0, width, height).data.buffer) };
}

async function sha256(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function runPipeline(grid: PixelGrid, maxColors: number, detail: number): Promise<ResultMessage> {
  return new Promise((resolve, reject) => {
    new PipelineRunner().start(
      { grid, maxColors, detail, pxPerMm: 5 },
      { onProgress: () => undefined, onResult: resolve, onError: (message) => reject(new Error(message)) },
    );
  });
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function pageOf(id: string, name: PageName): Page {
  const pages = prepared.get(id);
  if (!pages) throw new Error(`nothing prepared as ${id}`);
  return pages[name];
}

async function decodedPixels(png: Uint8Array<ArrayBuffer>): Promise<ImageData> {
  const bitmap = await createImageBitmap(new Blob([png], { type: 'image/png' }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height);
}

const harness = {
  async prepare(id: string, source: PuzzleSource): Promise<PreparedPuzzle> {
    const png = await fetchPng(source.url);
    const { paper, maxColors } = source;
    let grid: PixelGrid;
    let layout: PageLayout;
    if (source.imageWidth !== undefined && source.imageHeight !== undefined) {
      layout = computePageLayout({ paper, imageWidth: source.imageWidth, imageHeight: source.imageHeight, maxColors });
      grid = await readGrid(png);
      if (grid.width !== layout.gridWidth || grid.height !== layout.gridHeight) throw new Error(`${source.url} is not the page grid`);
    } else {
      const image = await loadSourceImage(png);
      layout = computePageLayout({ paper, imageWidth: image.width, imageHeight: image.height, maxColors });
      grid = resampleToGrid(image, layout);
    }
    const gridSha256 = await sha256(grid.data as Uint8Array<ArrayBuffer>);
    const { puzzle, contours } = await runPipeline(grid, source.maxColors, source.detail);
    prepared.set(id, composePages(layout, puzzle, contours));
    return {
      orientation: layout.orientation,
      gridWidth: layout.gridWidth,
      gridHeight: layout.gridHeight,
      gridSha256,
      zones: puzzle.zones.length,
      labels: puzzle.zones.filter((zone) => zone.label !== null).length,
      colors: puzzle.colors.map((color) => color.hex),
    };
  },

  async exportPng(id: string, name: PageName): Promise<ExportedPng> {
    const start = performance.now();
    const png = await renderPagePng(pageOf(id, name));
    return { ms: performance.now() - start, base64: toBase64(png) };
  },

  async loadFonts(): Promise<RegisteredFace[]> {
    await loadPreviewFonts();
    // Chromium reads a family back in quotes.
    return [...document.fonts].map(({ family, weight, status }) => ({ family: family.replace(/^"(.*)"$/, '$1'), weight, status }));
  },

  // One digit string, large, through the PNG export and back: its ink must fill the layout's
  // box from the digits' lowest to their highest point, which only the label font's own
  // glyphs do.
  async digitInk(weight: TextWeight): Promise<DigitInk> {
    const item = { kind: 'text', text: '0123456789', weight, sizePt: 60, color: '#000000', x: 10, y: 30, anchor: 'left-baseline' } as const;
    const png = await renderPagePng({ widthMm: 150, heightMm: 40, items: [item] });
    const { width, height, data } = await decodedPixels(png);
    let ink: PixelBox | null = null;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const i = 4 * (y * width + x);
        if (data[i]! === 255 && data[i + 1]! === 255 && data[i + 2]! === 255) continue;
        ink = ink
          ? { left: Math.min(ink.left, x), top: Math.min(ink.top, y), right: Math.max(ink.right, x), bottom: Math.max(ink.bottom, y) }
          : { left: x, top: y, right: x, bottom: y };
      }
    }
    const box = layoutText(item).box!;
    const scale = dpiToPxPerMm(300);
    return {
      ink,
      box: { left: box.x * scale, top: box.y * scale, right: (box.x + box.width) * scale, bottom: (box.y + box.height) * scale },
    };
  },

  async bench(id: string, runs: number): Promise<BenchRun[]> {
    const measured: BenchRun[] = [];
    for (let run = 0; run < runs; run++) {
      for (const name of ['puzzle', 'solution'] as const) {
        const page = pageOf(id, name);
        let start = performance.now();
        await renderPagePng(page);
        const totalMs = performance.now() - start;

        start = performance.now();
        const { width, height } = pagePixelSize(page.widthMm, page.heightMm);
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d')!;
        context.fillStyle = pngBackground;
        context.fillRect(0, 0, width, height);
        renderPage(context, page, { pxPerMm: dpiToPxPerMm(300), background: null });
        // Drawing is recorded and only rasterised when the pixels are needed.
        context.getImageData(0, 0, 1, 1);
        const drawn = performance.now();
        const blob = await canvasToPngBlob(canvas);
        const encoded = new Uint8Array(await blob.arrayBuffer());
        const read = performance.now();
        const bytes = setPngResolution(encoded).length;
        const end = performance.now();
        canvas.width = 0;
        canvas.height = 0;
        measured.push({ page: name, totalMs, drawMs: drawn - start, encodeMs: read - drawn, chunkMs: end - read, bytes });
      }
    }
    return measured;
  },
};

export type PngHarness = typeof harness;

(window as unknown as { pngHarness: PngHarness }).pngHarness = harness;
document.body.dataset['state'] = 'ready';
