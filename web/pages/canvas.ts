// Draws a page on a 2D canvas at any scale: the preview and the 300-dpi PNG pages both come
// from here. Digits are placed one by one where the text layout puts them, never by the
// platform's own advances, so the screen, the PNG and the PDF agree on every number.
import { pageFontFamily } from './fonts';
import { ptToMm } from './layout';
import type { Page, PathItem, RectItem, StrokeStyle, TextItem, TextWeight } from './page-model';
import { layoutText } from './text-layout';

export interface RenderOptions {
  /** Canvas pixels a page millimetre. */
  readonly pxPerMm: number;
  /** Canvas position of the page's top-left corner; 0 when absent. */
  readonly offsetX?: number;
  readonly offsetY?: number;
  /** The page font when absent. */
  readonly fontFamily?: string;
  /** White when absent; null fills nothing, so the caller's own background shows. */
  readonly background?: string | null;
}

/** Page millimetres to canvas pixels: (dx + x × scale, dy + y × scale). */
export interface CanvasTransform {
  readonly scale: number;
  readonly dx: number;
  readonly dy: number;
}

/** What the renderer uses of a 2D context (an on-screen or offscreen one, or a test's recorder). */
export type PageContext = Pick<
  CanvasRenderingContext2D,
  | 'save'
  | 'restore'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'closePath'
  | 'rect'
  | 'fill'
  | 'stroke'
  | 'fillRect'
  | 'fillText'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'lineJoin'
  | 'lineCap'
  | 'font'
  | 'textAlign'
  | 'textBaseline'
  | 'fontKerning'
>;

export const pageBackground = '#ffffff';

// String() writes the shortest decimal that reads back to the same number: the size is never
// rounded, so that the glyphs' scale follows the layout's millimetres exactly.
export function canvasFont(weight: TextWeight, sizePx: number, family: string): string {
  return `${weight === 'bold' ? '700' : '400'} ${String(sizePx)}px "${family}", sans-serif`;
}

export function applyStroke(context: PageContext, stroke: StrokeStyle, transform: CanvasTransform): void {
  context.strokeStyle = stroke.color;
  context.lineWidth = stroke.widthMm * transform.scale;
  context.lineJoin = stroke.join;
  context.lineCap = stroke.cap;
}

// One path for all subpaths, so that a page's outlines cost one stroke call.
export function drawPathItem(context: PageContext, item: PathItem, transform: CanvasTransform): void {
  const { scale, dx, dy } = transform;
  context.beginPath();
  for (const { points, closed } of item.subpaths) {
    if (points.length < 2) continue;
    context.moveTo(dx + points[0]! * scale, dy + points[1]! * scale);
    for (let i = 2; i + 1 < points.length; i += 2) context.lineTo(dx + points[i]! * scale, dy + points[i + 1]! * scale);
    if (closed) context.closePath();
  }
  if (item.fill !== null) {
    context.fillStyle = item.fill;
    context.fill(item.fillRule);
  }
  if (item.stroke !== null) {
    applyStroke(context, item.stroke, transform);
    context.stroke();
  }
}

export function drawRectItem(context: PageContext, item: RectItem, transform: CanvasTransform): void {
  const { scale, dx, dy } = transform;
  context.beginPath();
  context.rect(dx + item.x * scale, dy + item.y * scale, item.width * scale, item.height * scale);
  if (item.fill !== null) {
    context.fillStyle = item.fill;
    context.fill('nonzero');
  }
  if (item.stroke !== null) {
    applyStroke(context, item.stroke, transform);
    context.stroke();
  }
}

export function drawTextItem(context: PageContext, item: TextItem, transform: CanvasTransform, family: string): void {
  const { scale, dx, dy } = transform;
  const layout = layoutText(item);
  context.font = canvasFont(item.weight, ptToMm(item.sizePt) * scale, family);
  context.fillStyle = item.color;
  const baseline = dy + layout.baseline * scale;
  for (const run of layout.runs) context.fillText(run.text, dx + run.x * scale, baseline);
}

export function renderPage(context: PageContext, page: Page, options: RenderOptions): void {
  const transform: CanvasTransform = { scale: options.pxPerMm, dx: options.offsetX ?? 0, dy: options.offsetY ?? 0 };
  const family = options.fontFamily ?? pageFontFamily;
  const background = options.background === undefined ? pageBackground : options.background;
  context.save();
  try {
    context.textAlign = 'left';
    context.textBaseline = 'alphabetic';
    context.fontKerning = 'none';
    if (background !== null) {
      context.fillStyle = background;
      context.fillRect(transform.dx, transform.dy, page.widthMm * transform.scale, page.heightMm * transform.scale);
    }
    for (const item of page.items) {
      if (item.kind === 'path') {
        if (item.subpaths.length > 0) drawPathItem(context, item, transform);
      } else if (item.kind === 'rect') {
        drawRectItem(context, item, transform);
      } else {
        drawTextItem(context, item, transform, family);
      }
    }
  } finally {
    context.restore();
  }
}
