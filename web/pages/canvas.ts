// Stand-in for the page renderer while it is being written elsewhere; removed when it lands.
import { ptToMm } from './layout';
import type { Page } from './page-model';
import { layoutText } from './text-layout';

export interface RenderOptions {
  readonly pxPerMm: number;
  readonly offsetX?: number;
  readonly offsetY?: number;
  readonly fontFamily?: string;
  readonly background?: string | null;
}

export function renderPage(context: CanvasRenderingContext2D, page: Page, options: RenderOptions): void {
  const scale = options.pxPerMm;
  const dx = options.offsetX ?? 0;
  const dy = options.offsetY ?? 0;
  const family = options.fontFamily ?? 'Atkinson Hyperlegible';
  context.save();
  context.textAlign = 'left';
  context.textBaseline = 'alphabetic';
  if (options.background !== null) {
    context.fillStyle = options.background ?? '#ffffff';
    context.fillRect(dx, dy, page.widthMm * scale, page.heightMm * scale);
  }
  for (const item of page.items) {
    if (item.kind === 'text') {
      const layout = layoutText(item);
      context.font = `${item.weight === 'bold' ? 700 : 400} ${ptToMm(item.sizePt) * scale}px "${family}", sans-serif`;
      context.fillStyle = item.color;
      for (const run of layout.runs) context.fillText(run.text, dx + run.x * scale, dy + layout.baseline * scale);
      continue;
    }
    context.beginPath();
    if (item.kind === 'rect') {
      context.rect(dx + item.x * scale, dy + item.y * scale, item.width * scale, item.height * scale);
    } else {
      if (item.subpaths.length === 0) continue;
      for (const { points, closed } of item.subpaths) {
        context.moveTo(dx + points[0]! * scale, dy + points[1]! * scale);
        for (let i = 2; i < points.length; i += 2) context.lineTo(dx + points[i]! * scale, dy + points[i + 1]! * scale);
        if (closed) context.closePath();
      }
    }
    if (item.fill !== null) {
      context.fillStyle = item.fill;
      context.fill(item.kind === 'path' ? item.fillRule : 'nonzero');
    }
    if (item.stroke !== null) {
      context.strokeStyle = item.stroke.color;
      context.lineWidth = item.stroke.widthMm * scale;
      context.lineJoin = item.stroke.join;
      context.lineCap = item.stroke.cap;
      context.stroke();
    }
  }
  context.restore();
}
