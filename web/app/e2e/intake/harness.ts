// Runs image intake on files served beside the page, under the page's security policy, and
// tells the browser test what came out: the source image's sizes and pixels, or the error;
// how many bitmaps and object URLs were made and released; what the canvas was asked for.
// A request can break the platform where a real browser rarely fails.
import { computePageLayout } from '../../../pages/layout';
import type { SourceImage } from '../../intake';
import { ImageError, loadSourceImage } from '../../intake';
import { resampleToGrid } from '../../resample';

// The bitmap decoder refuses with a type error, the canvas has no context, reading it fails.
export type Break = 'bitmap-type-error' | 'no-context' | 'read-fails';

export interface Releases {
  readonly bitmapsMade: number;
  readonly bitmapsClosed: number;
  readonly urlsMade: number;
  readonly urlsRevoked: number;
  // Object URLs made and not revoked.
  readonly urlsLive: number;
}

export interface OpenedReport {
  readonly outcome: 'opened';
  readonly width: number;
  readonly height: number;
  readonly canvasWidth: number;
  readonly canvasHeight: number;
  readonly opaqueWidth: number;
  readonly opaqueHeight: number;
  // Whether the opaque grid is the very pixel buffer read from the canvas.
  readonly opaqueIsReadPixels: boolean;
  // The opaque grid's RGBA at the points asked for (fractions of its width and height).
  readonly samples: readonly (readonly number[])[];
  // Every byte of the opaque grid, when asked for.
  readonly pixels: readonly number[] | null;
}

export interface FailedReport {
  readonly outcome: 'failed';
  readonly name: string;
  readonly isImageError: boolean;
  readonly kind: string | null;
  readonly message: string;
  readonly hasCause: boolean;
  readonly causeName: string | null;
}

export type IntakeReport = (OpenedReport | FailedReport) & {
  readonly releases: Releases;
  readonly contextRequests: readonly unknown[];
  readonly smoothingAtDraw: readonly string[];
  readonly readColorSpaces: readonly (string | null)[];
};

export interface IntakeRequest {
  readonly file: string;
  readonly breaks?: readonly Break[];
  readonly points?: readonly (readonly [number, number])[];
  readonly allPixels?: boolean;
}

export interface BenchRun {
  // loadSourceImage as a whole, and the part of it spent in the bitmap decoder.
  readonly intakeMs: number;
  readonly bitmapMs: number;
  // computePageLayout and resampleToGrid.
  readonly resampleMs: number;
  readonly gridWidth: number;
  readonly gridHeight: number;
}

export interface IntakeHarness {
  intake(request: IntakeRequest): Promise<IntakeReport>;
  bench(file: string, runs: number): Promise<BenchRun[]>;
}

declare global {
  interface Window {
    intakeHarness: IntakeHarness;
  }
}

document.addEventListener('securitypolicyviolation', (event) => {
  console.error(`policy: ${event.effectiveDirective} ${event.blockedURI}`);
});

let breaks: readonly Break[] = [];
const counts = { bitmapsMade: 0, bitmapsClosed: 0, urlsMade: 0, urlsRevoked: 0 };
const liveUrls = new Set<string>();
let contextRequests: unknown[] = [];
let smoothingAtDraw: string[] = [];
let readColorSpaces: (string | null)[] = [];
let lastRead: ImageData | null = null;
let bitmapMs = 0;

const realCreateImageBitmap = window.createImageBitmap.bind(window);
window.createImageBitmap = (async (...args: Parameters<typeof createImageBitmap>) => {
  if (breaks.includes('bitmap-type-error')) throw new TypeError('The bitmap decoder does not take these options.');
  const started = performance.now();
  const bitmap = await realCreateImageBitmap(...args);
  bitmapMs += performance.now() - started;
  counts.bitmapsMade++;
  return bitmap;
}) as typeof createImageBitmap;

const realClose = ImageBitmap.prototype.close;
ImageBitmap.prototype.close = function close(this: ImageBitmap) {
  counts.bitmapsClosed++;
  realClose.call(this);
};

const realCreateObjectURL = URL.createObjectURL.bind(URL);
const realRevokeObjectURL = URL.revokeObjectURL.bind(URL);
URL.createObjectURL = (object: Blob | MediaSource) => {
  const url = realCreateObjectURL(object);
  counts.urlsMade++;
  liveUrls.add(url);
  return url;
};
URL.revokeObjectURL = (url: string) => {
  counts.urlsRevoked++;
  liveUrls.delete(url);
  realRevokeObjectURL(url);
};

const realGetContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function getContext(this: HTMLCanvasElement, ...args: unknown[]) {
  contextRequests.push(args);
  if (breaks.includes('no-context')) return null;
  return (realGetContext as (...args: unknown[]) => RenderingContext | null).apply(this, args);
} as typeof realGetContext;

const realDrawImage = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function drawImage(this: CanvasRenderingContext2D, ...args: unknown[]) {
  smoothingAtDraw.push(this.imageSmoothingEnabled ? this.imageSmoothingQuality : 'off');
  (realDrawImage as (...args: unknown[]) => void).apply(this, args);
} as typeof realDrawImage;

const realGetImageData = CanvasRenderingContext2D.prototype.getImageData;
CanvasRenderingContext2D.prototype.getImageData = function getImageData(
  this: CanvasRenderingContext2D,
  ...args: Parameters<typeof realGetImageData>
) {
  readColorSpaces.push(args[4]?.colorSpace ?? null);
  if (breaks.includes('read-fails')) throw new DOMException('The canvas cannot be read.', 'SecurityError');
  lastRead = realGetImageData.apply(this, args);
  return lastRead;
};

function reset(next: readonly Break[]): void {
  breaks = next;
  counts.bitmapsMade = counts.bitmapsClosed = counts.urlsMade = counts.urlsRevoked = 0;
  liveUrls.clear();
  contextRequests = [];
  smoothingAtDraw = [];
  readColorSpaces = [];
  lastRead = null;
  bitmapMs = 0;
}

async function fetchFile(file: string): Promise<Blob> {
  const response = await fetch(`/fixtures/${file}`);
  if (!response.ok) throw new Error(`no fixture ${file}`);
  // As the platform hands it over: a blob without a content type.
  return new Blob([await response.arrayBuffer()]);
}

function openedReport(source: SourceImage, request: IntakeRequest): OpenedReport {
  const { opaque } = source;
  const samples = (request.points ?? []).map(([fx, fy]) => {
    const i = 4 * (Math.floor(fy * opaque.height) * opaque.width + Math.floor(fx * opaque.width));
    return Array.from(opaque.data.subarray(i, i + 4));
  });
  return {
    outcome: 'opened',
    width: source.width,
    height: source.height,
    canvasWidth: source.canvas.width,
    canvasHeight: source.canvas.height,
    opaqueWidth: opaque.width,
    opaqueHeight: opaque.height,
    opaqueIsReadPixels: lastRead !== null && opaque.data === lastRead.data,
    samples,
    pixels: request.allPixels === true ? Array.from(opaque.data) : null,
  };
}

function failedReport(error: unknown): FailedReport {
  const cause = error instanceof Error ? error.cause : undefined;
  return {
    outcome: 'failed',
    name: error instanceof Error ? error.name : typeof error,
    isImageError: error instanceof ImageError,
    kind: error instanceof ImageError ? error.kind : null,
    message: error instanceof Error ? error.message : String(error),
    hasCause: error instanceof Error && 'cause' in error,
    causeName: cause instanceof Error || cause instanceof DOMException ? cause.name : null,
  };
}

window.intakeHarness = {
  async intake(request) {
    const bytes = await fetchFile(request.file);
    reset(request.breaks ?? []);
    let report: OpenedReport | FailedReport;
    try {
      report = openedReport(await loadSourceImage(bytes), request);
    } catch (error) {
      report = failedReport(error);
    }
    const releases = { ...counts, urlsLive: liveUrls.size };
    const result = { ...report, releases, contextRequests, smoothingAtDraw, readColorSpaces };
    reset([]);
    return result;
  },

  async bench(file, runs) {
    const bytes = await fetchFile(file);
    const results: BenchRun[] = [];
    for (let run = 0; run < runs; run++) {
      reset([]);
      const started = performance.now();
      const source = await loadSourceImage(bytes);
      const loaded = performance.now();
      const { width: imageWidth, height: imageHeight } = source;
      const layout = computePageLayout({ paper: 'a4', imageWidth, imageHeight, maxColors: 12 });
      const grid = resampleToGrid(source, layout);
      const resampled = performance.now();
      results.push({
        intakeMs: loaded - started,
        bitmapMs,
        resampleMs: resampled - loaded,
        gridWidth: grid.width,
        gridHeight: grid.height,
      });
      // Let the page settle between runs, as between two opened files.
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return results;
  },
};

document.body.dataset['state'] = 'ready';
