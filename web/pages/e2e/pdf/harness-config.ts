// The PDF writer's browser harness, built as the page is (the PDF module becomes a script of its
// own, the fonts tagged assets), for its browser test and the PDF benchmark.
import { fileURLToPath } from 'node:url';
import type { InlineConfig } from 'vite';
import type { Page } from '../../page-model';
import type { PlainPage } from './harness';

export const pdfHarnessOutDir = fileURLToPath(new URL('../../../../build/e2e-pages/pdf', import.meta.url));

export const pdfHarnessConfig: InlineConfig = {
  configFile: false,
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  logLevel: 'error',
  build: { outDir: pdfHarnessOutDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
};

/** A page as the harness takes it over the test's channel: points as plain lists. */
export function plainPage(page: Page): PlainPage {
  const items = page.items.map((item) =>
    item.kind === 'path' ? { ...item, subpaths: item.subpaths.map(({ points, closed }) => ({ points: [...points], closed })) } : item,
  );
  return { ...page, items };
}
