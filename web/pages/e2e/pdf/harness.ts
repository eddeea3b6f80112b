// The PDF module as the controller uses it, driven by the browser test: the font bytes loaded
// from the page's own assets, the module loaded on the first export, the document written and
// saved through the browser form of the platform (a download).
import { createBrowserPlatform } from '../../../app/platform';
import { loadFontBytes } from '../../font-bytes';
import type { Page, PageItem } from '../../page-model';

/** A page as the test hands it over: subpath points as plain number lists. */
export type PlainPage = Omit<Page, 'items'> & { readonly items: readonly PlainItem[] };
type PlainItem = Exclude<PageItem, { kind: 'path' }> | (Omit<Extract<PageItem, { kind: 'path' }>, 'subpaths'> & { readonly subpaths: readonly { points: number[]; closed: boolean }[] });

function revive(page: PlainPage): Page {
  const items = page.items.map((item): PageItem =>
    item.kind === 'path' ? { ...item, subpaths: item.subpaths.map(({ points, closed }) => ({ points: Float64Array.from(points), closed })) } : item,
  );
  return { ...page, items };
}

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Reported on the console, where the test looks for problems.
document.addEventListener('securitypolicyviolation', (event) => {
  console.error(`policy: ${event.effectiveDirective} ${event.blockedURI}`);
});

const platform = createBrowserPlatform({ imageFilterName: 'Imágenes', onImage: () => {} });

export interface PdfHarness {
  /** The written document as base64, and each write's milliseconds. */
  write(pages: readonly PlainPage[], runs: number): Promise<{ pdf: string; times: number[] }>;
  /** exportPdf's answer, or the failure's message. */
  exportPdf(puzzle: PlainPage, solution: PlainPage, fileName: string): Promise<string>;
}

const harness: PdfHarness = {
  async write(plainPages, runs) {
    const [fonts, { writePdf }] = await Promise.all([loadFontBytes(), import('../../pdf-export')]);
    const pages = plainPages.map(revive);
    const times: number[] = [];
    let bytes = new Uint8Array();
    for (let run = 0; run < runs; run++) {
      const start = performance.now();
      bytes = await writePdf(pages, fonts);
      times.push(performance.now() - start);
    }
    return { pdf: base64(bytes), times };
  },
  async exportPdf(puzzle, solution, fileName) {
    try {
      const [fonts, { exportPdf }] = await Promise.all([loadFontBytes(), import('../../pdf-export')]);
      return String(await exportPdf({ puzzle: revive(puzzle), solution: revive(solution) }, fonts, fileName, platform));
    } catch (error) {
      return `failed: ${error instanceof Error ? error.message : String(error)}`;
    }
  },
};

(window as unknown as { pdfHarness: PdfHarness }).pdfHarness = harness;
document.body.dataset['state'] = 'ready';
