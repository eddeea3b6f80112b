// The page's main script. Until the application lands it only names the separately loaded
// parts (worker, PDF module, desktop bridge, fonts), so that the build emits every asset.
import boldFontUrl from './AtkinsonHyperlegible-Bold.ttf?url';
import regularFontUrl from './AtkinsonHyperlegible-Regular.ttf?url';

(globalThis as Record<string, unknown>)['mosavelPageParts'] = {
  worker: () => new Worker(new URL('./pipeline/pipeline.worker.ts', import.meta.url), { type: 'module' }),
  pdfExport: () => import('./pages/pdf-export'),
  desktopPlatform: () => import('./app/desktop-platform'),
  fonts: [regularFontUrl, boldFontUrl],
};
