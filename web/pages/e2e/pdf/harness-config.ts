// The PDF writer's browser harness (the PDF module becomes a script of its own, the fonts
// tagged assets), for its browser test and the PDF benchmark.
import { harnessBuild } from '../../../e2e/harness-build';
import type { Page } from '../../page-model';
import type { PlainPage } from './harness';

export const pdfHarness = harnessBuild('pages/e2e/pdf');

/** A page as the harness takes it over the test's channel: points as plain lists. */
export function plainPage(page: Page): PlainPage {
  const items = page.items.map((item) =>
    item.kind === 'path' ? { ...item, subpaths: item.subpaths.map(({ points, closed }) => ({ points: [...points], closed })) } : item,
  );
  return { ...page, items };
}
