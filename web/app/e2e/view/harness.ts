// The window's view on its own, under the page's stylesheet and policy: handlers that only
// record their calls, contents made to order (plain pages and canvases whose pixels tell where
// they landed, and the real pages of a photograph run through the pipeline), and the policy
// violations the page reported.
import photoUrl from '../../../../tools/fixtures/coffee.png?url';
import { composePages } from '../../../pages/compose';
import { loadPreviewFonts, pageFontFamily } from '../../../pages/fonts';
import { computePageLayout } from '../../../pages/layout';
import type { Page, PuzzlePages } from '../../../pages/page-model';
import type { ResultMessage } from '../../../shared/pipeline-messages';
import { loadSourceImage, type SourceImage } from '../../intake';
import { resampleToGrid } from '../../resample';
import { PipelineRunner } from '../../runner';
import { AppView, type AppViewHandlers } from '../../view';

export type HandlerCall = readonly [handler: keyof AppViewHandlers, argument?: unknown];

export interface PhotoRun {
  readonly pages: PuzzlePages;
  readonly zones: number;
  readonly colorsUsed: number;
  readonly maxColors: number;
}

// What the user sees of each line: its text, or null when it is not shown.
export interface VisibleLines {
  readonly fileName: string | null;
  readonly progress: string | null;
  readonly result: string | null;
  readonly error: string | null;
  readonly emptyState: boolean;
  readonly canvas: boolean;
}

export interface CanvasSize {
  // The preview area's client size and the canvas's place in it, in CSS pixels.
  readonly preview: readonly [number, number];
  readonly offset: readonly [number, number];
  readonly shown: readonly [number, number];
  readonly styleSize: readonly [string, string];
  readonly backing: readonly [number, number];
}

export interface ViewHarness {
  readonly view: AppView;
  readonly calls: HandlerCall[];
  readonly violations: string[];
  // Left half black, right half white: where the boundary lands shows the content's placement.
  halvesCanvas(width: number, height: number): HTMLCanvasElement;
  // Both pages the given size, the puzzle's left half and the solution's top half black.
  halvesPages(widthMm: number, heightMm: number): PuzzlePages;
  photo(): Promise<SourceImage>;
  photoRun(photo: SourceImage, maxColors: number, detail: number): Promise<PhotoRun>;
  // A red square in the preview canvas's corner: gone after a redraw, kept otherwise.
  markCanvas(): void;
  pixel(x: number, y: number): [number, number, number, number];
  // Stands in for the display's device-pixel ratio until the page is reloaded.
  setPixelRatio(ratio: number): void;
  lines(): VisibleLines;
  canvasSize(): CanvasSize;
  // Texts cut off by their box, and shown boxes that overlap a shown sibling.
  layoutProblems(): string[];
}

const calls: HandlerCall[] = [];
const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (event) => violations.push(`${event.violatedDirective} ${event.sample}`));

const record =
  (handler: keyof AppViewHandlers) =>
  (...args: unknown[]) =>
    calls.push(args.length === 0 ? [handler] : [handler, args[0]]);

const handlers: AppViewHandlers = {
  onOpen: record('onOpen'),
  onColorsInput: record('onColorsInput'),
  onColorsCommit: record('onColorsCommit'),
  onDetailInput: record('onDetailInput'),
  onViewChange: record('onViewChange'),
  onPaperChange: record('onPaperChange'),
  onExportPdf: record('onExportPdf'),
  onExportPng: record('onExportPng'),
};

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext('2d');
  if (context === null) throw new Error('No 2D context.');
  return context;
}

function halvesCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = context2d(canvas);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  context.fillStyle = '#000000';
  context.fillRect(0, 0, width / 2, height);
  return canvas;
}

function blackRectPage(widthMm: number, heightMm: number, x: number, y: number, width: number, height: number): Page {
  return { widthMm, heightMm, items: [{ kind: 'rect', x, y, width, height, fill: '#000000', stroke: null }] };
}

function halvesPages(widthMm: number, heightMm: number): PuzzlePages {
  return {
    puzzle: blackRectPage(widthMm, heightMm, 0, 0, widthMm / 2, heightMm),
    solution: blackRectPage(widthMm, heightMm, 0, 0, widthMm, heightMm / 2),
  };
}

// The photograph as the intake makes it: its working canvas is what the view shows.
async function photo(): Promise<SourceImage> {
  return loadSourceImage(await (await fetch(photoUrl)).blob());
}

async function photoRun(source: SourceImage, maxColors: number, detail: number): Promise<PhotoRun> {
  const layout = computePageLayout({ paper: 'a4', imageWidth: source.width, imageHeight: source.height, maxColors });
  const grid = resampleToGrid(source, layout);
  const result = await new Promise<ResultMessage>((resolve, reject) =>
    new PipelineRunner().start(
      { grid, maxColors, detail, pxPerMm: layout.pxPerMm },
      { onProgress: () => undefined, onResult: resolve, onError: (message) => reject(new Error(message)) },
    ),
  );
  const { puzzle, contours } = result;
  return { pages: composePages(layout, puzzle, contours), zones: puzzle.zones.length, colorsUsed: puzzle.colors.length, maxColors };
}

function lines(): VisibleLines {
  const shown = (element: Element) => element.checkVisibility();
  const text = (element: Element) => (shown(element) ? element.textContent : null);
  return {
    fileName: text(view.fileName),
    progress: shown(view.progress) ? view.progressStage.textContent : null,
    result: text(view.result),
    error: text(view.error),
    emptyState: shown(view.emptyState),
    canvas: shown(view.canvas),
  };
}

function canvasSize(): CanvasSize {
  const { canvas, preview } = view;
  const area = preview.getBoundingClientRect();
  const box = canvas.getBoundingClientRect();
  return {
    preview: [preview.clientWidth, preview.clientHeight],
    offset: [box.left - area.left, box.top - area.top],
    shown: [box.width, box.height],
    styleSize: [canvas.style.width, canvas.style.height],
    backing: [canvas.width, canvas.height],
  };
}

function describeElement(element: Element): string {
  const text = [...element.childNodes].map((node) => (node.nodeType === Node.TEXT_NODE ? node.textContent : '')).join('');
  return `${element.tagName.toLowerCase()}.${element.className} "${text}"`;
}

function layoutProblems(): string[] {
  const problems: string[] = [];
  const shown = (element: Element) => element.checkVisibility();
  for (const element of [view.root, ...view.root.querySelectorAll('*')]) {
    if (!shown(element) || !(element instanceof HTMLElement)) continue;
    const hasText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== '');
    if (hasText && (element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight)) {
      problems.push(`cut off: ${describeElement(element)}`);
    }
    const children = [...element.children].filter(shown);
    children.forEach((first, i) => {
      const a = first.getBoundingClientRect();
      for (const second of children.slice(i + 1)) {
        const b = second.getBoundingClientRect();
        const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (across > 0 && down > 0) problems.push(`overlap: ${describeElement(first)} and ${describeElement(second)}`);
      }
    });
  }
  return problems;
}

const view = new AppView(document.getElementById('app')!, handlers);

const harness: ViewHarness = {
  view,
  calls,
  violations,
  halvesCanvas,
  halvesPages,
  photo,
  photoRun,
  markCanvas: () => {
    const context = context2d(view.canvas);
    context.fillStyle = '#ff0000';
    context.fillRect(0, 0, 4, 4);
  },
  pixel: (x, y) => {
    const [r, g, b, a] = context2d(view.canvas).getImageData(x, y, 1, 1).data;
    return [r!, g!, b!, a!];
  },
  setPixelRatio: (ratio) => Object.defineProperty(window, 'devicePixelRatio', { value: ratio, configurable: true }),
  lines,
  canvasSize,
  layoutProblems,
};
(window as unknown as { viewHarness: ViewHarness }).viewHarness = harness;

// The controller awaits the fonts before it composes pages; a failure warns and draws in the
// fallback, so the harness checks that both faces arrived.
loadPreviewFonts().then(() => {
  // The font set reports the family as written in CSS, in quotes.
  const faces = [...document.fonts].filter((face) => face.family.replaceAll('"', '') === pageFontFamily && face.status === 'loaded');
  document.body.dataset['state'] = faces.length === 2 ? 'ready' : 'fonts missing';
});
